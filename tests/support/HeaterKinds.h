#pragma once

// The kinds of heater that read-outs are tried against: one that answers commands, one that
// answers none, and one that answers none behind a link that takes writes without waiting for
// the heater (the kernel's uhid), so that only the reads can wait for its replies.

#include "heatersim.h"

struct THeaterKind {
    const char *Name;
    bool CommandReplies;
    bool WritesHeld;

    void SetUp() const
    {
        heatersim_set_command_replies(CommandReplies ? 1 : 0);
        heatersim_set_writes_held(WritesHeld ? 1 : 0);
    }
};

inline constexpr THeaterKind HeaterKinds[] = {
    {"answering commands", true, true},
    {"answering no commands", false, true},
    {"answering no commands, writes not held", false, false},
};
