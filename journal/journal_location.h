#pragma once
// Where a journal is kept, from the text of --journal:
//   ""                     $XDG_DATA_HOME/chronel/journal.sqlite (the folder
//                          is created)
//   a path                 that SQLite file
//   postgresql://user:password@host:port/dbname  (also postgres://)
//                          a PostgreSQL database; every part but the scheme
//                          may be left out, as libpq allows, and the query
//                          may give host (a directory for a Unix socket),
//                          port, user, password and dbname, e.g.
//                          postgresql:///site?host=/run/postgresql, and any
//                          other connection parameter the installed libpq
//                          knows (sslmode=verify-full, application_name, …)
//
// No message built here or from a location shows a password: errors show the
// URL with its secrets replaced by ***.
#include "journal_dialect.h"

#include <QList>
#include <QString>
#include <optional>

namespace chronel {

struct JournalLocation {
    JournalDialect dialect = JournalDialect::Sqlite;
    // SQLite: the file.
    QString path;
    // PostgreSQL: empty parts are left to libpq's defaults; a host that
    // begins with '/' is a socket directory; port 0 is the default port.
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;
    // PostgreSQL: libpq's other connection parameters, in the URL's order.
    struct Parameter {
        QString key;
        QString value;
        bool secret = false; // sslpassword: never shown

        friend bool operator==(const Parameter&, const Parameter&) = default;
    };
    QList<Parameter> parameters;

    // What error messages call it: the file, or the URL without its password
    // and parameters.
    QString displayName() const;
    // The value of parameter `key`, or a null string.
    QString parameter(const QString& key) const;
    // `text` with the password and every secret parameter's value replaced by
    // ***, for a message that quotes what the server or libpq said.
    QString withoutSecrets(QString text) const;

    friend bool operator==(const JournalLocation&, const JournalLocation&) = default;
};

// The file an empty --journal means, GenericDataLocation + "/chronel/journal.sqlite".
QString DefaultJournalPath();

// The location `text` names, or nothing with `*error` quoting the text (its
// secrets as ***) and saying what is wrong with it. The default location's folder is created here.
std::optional<JournalLocation> ParseJournalLocation(const QString& text, QString* error);

} // namespace chronel
