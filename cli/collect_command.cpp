// collect [--journal LOCATION] [--seconds S]: every module's events into the
// site journal, exactly once.
#include "command.h"
#include "console.h"
#include "journal_link.h"
#include "module_collector.h"
#include "module_session.h"

#include "journal/journal_location.h"
#include "journal/journal_store.h"

#include <cmath>

namespace chronelcli {

namespace {

class CollectCommand : public Command {
public:
    void describe(CommandDeclaration& declared) override
    {
        declared.summary = QStringLiteral("Store every module's events in the site journal");
        declared.about = QStringLiteral("Runs the event scan in Retrieve mode on every module at once and stores each\n"
                                        "event in the site journal exactly once: a block's events are committed\n"
                                        "before the block is acknowledged, so a crash or a journal that cannot be\n"
                                        "written leaves them in the module to be read again, and a block read twice\n"
                                        "is stored once. The module's point table is read first (and again after a\n"
                                        "reconfiguration) for the point descriptions and state texts. An idle\n"
                                        "module is asked whether it holds events every --idle-interval; one that\n"
                                        "holds events is drained block after block, its status block read only as\n"
                                        "often as its clock needs (every 5 s). Events vanishing between two reads\n"
                                        "(another client draining the module) are warned about: watch a collected\n"
                                        "module with the window's Monitor mode.\n");
        declared.words.add({.name = QStringLiteral("--journal"),
            .valueName = QStringLiteral("LOCATION"),
            .help = QStringLiteral("A SQLite file, or postgresql://user:password@host:port/db\n"
                                   "(?host=/socket/dir for a Unix socket) for a journal that\n"
                                   "several collectors share; libpq's parameters go in the\n"
                                   "query (?sslmode=verify-full), the password best in\n"
                                   "~/.pgpass or PGPASSWORD. Default:\n"
                                   "$XDG_DATA_HOME/chronel/journal.sqlite."),
            .missing = QStringLiteral("--journal needs a file or a postgresql:// URL"),
            .completion = chronel::Completion::Files,
            .take = chronel::OptionTable::keep(journalText_)});
        const QString idleError = QStringLiteral("--idle-interval needs a number of milliseconds from 50 to 60000");
        declared.words.add({.name = QStringLiteral("--idle-interval"),
            .valueName = QStringLiteral("MS"),
            .help = QStringLiteral("How often an idle module is asked whether it holds events\n"
                                   "(default 500, or --interval when that is given)."),
            .missing = idleError,
            .take = [this, idleError](const QString& v) {
                bool ok = false;
                const int ms = v.toInt(&ok);
                if (!ok || ms < 50 || ms > 60000)
                    return idleError;
                idleIntervalMs_ = ms;
                return QString();
            }});
        const QString secondsError = QStringLiteral("--seconds needs a number of seconds above 0");
        declared.words.add({.name = QStringLiteral("--seconds"),
            .valueName = QStringLiteral("S"),
            .help = QStringLiteral("Stop after S seconds; without it the collector runs until\n"
                                   "Ctrl-C or SIGTERM."),
            .missing = secondsError,
            .take = [this, secondsError](const QString& v) {
                bool ok = false;
                const double s = v.toDouble(&ok);
                if (!ok || !std::isfinite(s) || s <= 0 || s > 1e7)
                    return secondsError;
                seconds_ = s;
                return QString();
            }});
        declared.notes = QStringLiteral("Every module is watched at once, so --jobs below the number of modules is\n"
                                        "refused, as are modules sharing one serial adapter.\n"
                                        "\n"
                                        "Each module ends with \"Collected N events, M new\". Exit status 1 when a\n"
                                        "module's last request had failed, 2 when the journal cannot be opened.\n");
    }

    bool lastLineIsOutcome() const override { return true; }
    bool runsUntilInterrupted() const override { return !seconds_; }
    bool watchesModules() const override { return true; }

    // The journal is opened (created, or its schema brought up to date) once
    // before any module is asked, so a journal that cannot be written stops
    // the run at once.
    ExitStatus check(const CommandContext& context) override
    {
        QString error;
        const std::optional<chronel::JournalLocation> location = chronel::ParseJournalLocation(journalText_, &error);
        if (!location) {
            context.console.error(QStringLiteral("chronel-cli: --journal %1").arg(error));
            return ExitStatus::BadUsage;
        }
        chronel::JournalStore store;
        if (!store.open(*location, &error)) {
            context.console.error(QStringLiteral("chronel-cli: %1").arg(error));
            return ExitStatus::BadUsage;
        }
        store.close();
        // One connection for every module of the run.
        link_ = std::make_unique<JournalLink>(*location);
        context.console.error(QStringLiteral("chronel-cli: collecting into %1").arg(location->displayName()));
        return ExitStatus::Done;
    }

    ExitStatus runModule(ModuleSession& session, const CommandContext& context) override
    {
        ModuleCollector collector(
            session, *link_, context.console, context.name, context.intervalMs, context.zone, idleIntervalMs_);
        return collector.run(seconds_ ? int(std::lround(*seconds_ * 1000)) : -1);
    }

private:
    QString journalText_;
    std::optional<double> seconds_;
    std::optional<int> idleIntervalMs_;
    std::unique_ptr<JournalLink> link_;
};

} // namespace

std::unique_ptr<Command> CreateCollectCommand() { return std::make_unique<CollectCommand>(); }

} // namespace chronelcli
