// What --journal means: a file, the default file, or a PostgreSQL URL, and
// the reason when the text is none of these.
#include "journal_backend.h"

#include "journal/journal_location.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace chronel::test {
namespace {

struct PostgresCase {
    const char* text;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* database;
};

void PrintTo(const PostgresCase& c, std::ostream* os) { *os << c.text; }

class JournalLocationUrl : public ::testing::TestWithParam<PostgresCase> { };

TEST_P(JournalLocationUrl, GivesTheConnectionsParts)
{
    const PostgresCase& c = GetParam();
    QString error;
    const auto location = ParseJournalLocation(QString::fromUtf8(c.text), &error);
    ASSERT_TRUE(location) << error;
    EXPECT_EQ(location->dialect, JournalDialect::Postgres);
    EXPECT_EQ(location->host, QString::fromUtf8(c.host));
    EXPECT_EQ(location->port, c.port);
    EXPECT_EQ(location->user, QString::fromUtf8(c.user));
    EXPECT_EQ(location->password, QString::fromUtf8(c.password));
    EXPECT_EQ(location->database, QString::fromUtf8(c.database));
    if (*c.password) {
        EXPECT_FALSE(location->displayName().contains(QString::fromUtf8(c.password))) << location->displayName();
    }
}

INSTANTIATE_TEST_SUITE_P(Urls, JournalLocationUrl,
    ::testing::Values(
        PostgresCase{"postgresql://site:p%40ss:w@db.plant:6543/journal", "db.plant", 6543, "site", "p@ss:w", "journal"},
        PostgresCase{
            "postgres://chronel@/site?host=/run/postgresql&port=5433", "/run/postgresql", 5433, "chronel", "", "site"},
        PostgresCase{"postgresql://%2Ftmp%2Fpg/site", "/tmp/pg", 0, "", "", "site"},
        PostgresCase{"postgresql://[::1]:5432/x", "::1", 5432, "", "", "x"},
        PostgresCase{"postgresql:///x?user=a&password=b&dbname=y", "", 0, "a", "b", "y"},
        PostgresCase{"postgresql://", "", 0, "", "", ""}));

// libpq's other parameters are kept for it in order, a secret one marked.
TEST(JournalLocationParameters, PassLibpqsOwnKeysOn)
{
    QString error;
    const auto location = ParseJournalLocation(
        QStringLiteral("postgresql://site:hunter2@db.plant/j?sslmode=verify-full&application_name=north%20bay"
                       "&sslpassword=k3y%26&sslmode=require"),
        &error);
    ASSERT_TRUE(location) << error;
    using P = JournalLocation::Parameter;
    EXPECT_EQ(location->parameters,
        (QList<P>{{"sslmode", "verify-full", false}, {"application_name", "north bay", false},
            {"sslpassword", "k3y&", true}, {"sslmode", "require", false}}));
    EXPECT_EQ(location->parameter(QStringLiteral("sslmode")), QStringLiteral("require"));
    EXPECT_TRUE(location->parameter(QStringLiteral("sslcert")).isNull());
    EXPECT_EQ(location->displayName(), QStringLiteral("postgresql://site@db.plant/j"));
    EXPECT_EQ(
        location->withoutSecrets(QStringLiteral("bad key k3y& for hunter2")), QStringLiteral("bad key *** for ***"));
}

struct WrongCase {
    const char* text;
    const char* shown; // the text as the message quotes it
    const char* reason;
};

void PrintTo(const WrongCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class JournalLocationWrong : public ::testing::TestWithParam<WrongCase> { };

// The message quotes the text and says why, and never shows a password,
// wherever a mistake put it.
TEST_P(JournalLocationWrong, SaysWhatIsWrongWithoutAPassword)
{
    QString error;
    EXPECT_FALSE(ParseJournalLocation(QString::fromUtf8(GetParam().text), &error));
    EXPECT_TRUE(error.startsWith(u'"' + QString::fromUtf8(GetParam().shown) + QStringLiteral("\": "))) << error;
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().reason))) << error;
    EXPECT_FALSE(error.contains(QStringLiteral("hunter2"))) << error;
}

INSTANTIATE_TEST_SUITE_P(Texts, JournalLocationWrong,
    ::testing::Values(WrongCase{"postgresql://h:99999/x", "postgresql://h:99999/x", "port \"99999\""},
        WrongCase{"postgresql://h:0/x", "postgresql://h:0/x", "port \"0\""},
        WrongCase{"postgresql://site:hunter2@h:5x/x", "postgresql://site:***@h:5x/x", "the port is not a number"},
        // user:password without its @: the password lands in the port.
        WrongCase{"postgresql://site:hunter2/x", "postgresql://site:***/x", "the port is not a number"},
        WrongCase{"postgresql://site:hunter2@h/x?sslmod=require", "postgresql://site:***@h/x?sslmod=require",
            "\"sslmod\" is not a connection parameter libpq knows"},
        WrongCase{"postgresql://h/x?password=hunter2&replication=1", "postgresql://h/x?password=***&replication=1",
            "\"replication\" is not for a journal"},
        WrongCase{"postgresql://h/x?sslpassword=hunter2&application_name=a;b",
            "postgresql://h/x?sslpassword=***&application_name=a;b", "the value of \"application_name\" holds a ;"},
        WrongCase{"postgresql://h/x?passwordhunter2", "postgresql://h/x?***", "not key=value"},
        WrongCase{"postgresql://a,b/x", "postgresql://a,b/x", "several hosts"},
        WrongCase{"postgresql://[::1/x", "postgresql://[::1/x", "no closing ]"},
        WrongCase{"postgresql://site:hunter2@h/x/y", "postgresql://site:***@h/x/y", "database name holds a /"},
        WrongCase{"mysql://site:hunter2@h/x", "mysql://site:***@h/x", "\"mysql\" is not a journal's scheme"},
        WrongCase{"  ", "  ", "names no file"}));

TEST(JournalLocationFile, PathsEmptyTextAndFolders)
{
    QString error;
    auto location = ParseJournalLocation(QStringLiteral("site.sqlite"), &error);
    ASSERT_TRUE(location) << error;
    EXPECT_EQ(location->dialect, JournalDialect::Sqlite);
    EXPECT_EQ(location->path, QDir::current().absoluteFilePath(QStringLiteral("site.sqlite")));
    EXPECT_EQ(location->displayName(), location->path);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    location = ParseJournalLocation(QString(), &error);
    qunsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(location) << error;
    EXPECT_EQ(location->path, home.filePath(QStringLiteral("chronel/journal.sqlite")));
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("chronel"))).isDir());

    EXPECT_FALSE(ParseJournalLocation(home.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is a folder"))) << error;
}

} // namespace
} // namespace chronel::test
