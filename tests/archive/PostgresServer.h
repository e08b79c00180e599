#pragma once

// A PostgreSQL server of the tests' own: a scratch cluster on a free port of 127.0.0.1, started
// by the first test that needs it and stopped when the test program ends.

#include <QString>

// A new empty database on the server, as the archive's URL names it.
QString NewPostgresDatabase();
// The folder of the server's Unix socket.
QString PostgresSocketFolder();

// Stops the server and its processes as a machine that hangs would: connections stay open and
// nothing answers, until the object ends.
class TFrozenPostgres {
public:
    TFrozenPostgres();
    ~TFrozenPostgres();
    TFrozenPostgres(const TFrozenPostgres &) = delete;
    TFrozenPostgres &operator=(const TFrozenPostgres &) = delete;
};
