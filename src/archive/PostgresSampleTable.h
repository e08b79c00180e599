#pragma once

// The samples table on a PostgreSQL server, written through the server's own COPY protocol.

#include "archive/SampleTable.h"

#include <libpq-fe.h>

// libpq's handle of the open connection, which Qt's driver holds; none once the driver is gone.
PGconn *PostgresHandle(const QSqlDatabase &Database);

// Reads through Qt SQL's prepared statements. Writes COPY the rows as text into a table of the
// session's own and take them into the samples in one statement: Qt's driver would send each value
// as text in a statement of its own making, which costs the program and the server several times
// the rows' own work.
std::unique_ptr<TSampleTable> PostgresSampleTable(const TSqlConnection &Connection);
