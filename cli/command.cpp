// The commands of the tool with their help texts.
#include "command.h"

namespace chronelcli {

const QList<CommandInfo>& Commands()
{
    static const QList<CommandInfo> commands = {
        {QStringLiteral("upload"), QStringLiteral("FILE"),
            QStringLiteral("Upload the configuration into a settings file"),
            QStringLiteral("Runs the upload sequence (configuration block, Module ID, the 18 point\n"
                           "blocks) and saves the result as a settings file in the window's format\n"
                           "(51 comma-separated records). The progress bar shows on stderr when it is\n"
                           "a terminal. With several modules each gets FILE with its address inserted\n"
                           "before the extension. On failure: \"The upload sequence failed\", exit 1.\n"),
            CreateUploadCommand},
        {QStringLiteral("download"), QStringLiteral("FILE"), QStringLiteral("Download a settings file into the module"),
            QStringLiteral("Opens the settings file as File > Open does (its messages on stderr) and\n"
                           "runs the download sequence (start code, configuration block, Module ID, the\n"
                           "18 point blocks). A file that gives any message is not downloaded (exit 2):\n"
                           "a record that fails keeps a default, which is no configuration to send.\n"
                           "The same FILE goes to every module of a batch. On failure: \"The download\n"
                           "sequence failed\", exit 1.\n"),
            CreateDownloadCommand},
        {QStringLiteral("events"), QStringLiteral("[--monitor] [--cycles N | --seconds S] [--log FILE]"),
            QStringLiteral("Run the SER event scan and print its lines"),
            QStringLiteral("Runs the event scan and prints each event line and communication error\n"
                           "line on stdout exactly as the event display shows it.\n"
                           "\n"
                           "  --monitor      Monitor mode: events are shown but left in the module's\n"
                           "                 buffer. Without it, Retrieve mode acknowledges each block.\n"
                           "  --cycles N     Stop after N complete scan cycles; four failed requests\n"
                           "                 within one cycle end the run with exit status 1.\n"
                           "  --seconds S    Stop after S seconds (decimals allowed); exit status 1 when\n"
                           "                 the last request had failed.\n"
                           "  --log FILE     Append every line to FILE as the event log does (CR LF,\n"
                           "                 8-bit characters). Per module with several modules.\n"
                           "\n"
                           "Without --cycles or --seconds the scan runs until Ctrl-C.\n"),
            CreateEventsCommand},
        {QStringLiteral("status"), QString(), QStringLiteral("Read the status block once"),
            QStringLiteral("Reads the status block (registers 200 ... 299) once and prints SER time and\n"
                           "date, time source, time quality, GPS status, satellites, latitude,\n"
                           "longitude, altitude, speed, course and the point status, one labelled\n"
                           "line each.\n"),
            CreateStatusCommand},
        {QStringLiteral("set-time"), QString(), QStringLiteral("Set the module's clock from this computer's"),
            QStringLiteral("Runs \"Set SER Time\" on the time-setup channel (a status read, then three\n"
                           "writes of registers 200 ... 223, the last with the load command) and prints\n"
                           "the SER time and date read back afterwards.\n"),
            CreateSetTimeCommand},
        {QStringLiteral("stats"), QString(), QStringLiteral("Read NTP and run-time statistics"),
            QStringLiteral("Reads the statistics block (registers 1501 ... 1600) once and prints the NTP\n"
                           "requests per hour, task loading, open sockets, dropped packets, the error\n"
                           "list and the test-mode state, labelled as in the statistics windows.\n"),
            CreateStatsCommand},
        {QStringLiteral("test-mode"), QStringLiteral("on | off | send POINTS"),
            QStringLiteral("Switch test mode, or send test inputs"),
            QStringLiteral("  on             \"Test\": writes 0x55AA to register 1577.\n"
                           "  off            \"Normal\": writes 0 to register 1577.\n"
                           "  send POINTS    \"Send\": sets the comma-separated points (1 ... 32) and\n"
                           "                 clears the others (registers 1578, 1579). An empty list\n"
                           "                 (\"\") clears all.\n"
                           "\n"
                           "The mode read back from the module is printed after on and off. A write\n"
                           "that fails ends with its communication error and exit status 1.\n"),
            CreateTestModeCommand},
        {QStringLiteral("load-hex"), QStringLiteral("FILE"), QStringLiteral("Load an Intel-HEX file offline"),
            QStringLiteral("Loads FILE into a flash image as Load File does and prints the loader's\n"
                           "status lines. Nothing is sent; no --ip is needed. Exit status 2 when the\n"
                           "file cannot be read or has a bad line.\n"),
            CreateLoadHexCommand},
        {QStringLiteral("flash"), QStringLiteral("FILE [--verify-only]"),
            QStringLiteral("Program and verify the module's flash"),
            QStringLiteral("Loads FILE, then erases, programs and verifies the module's flash, printing\n"
                           "the flash status lines; the percentage shows as a progress bar on stderr\n"
                           "when it is a terminal.\n"
                           "\n"
                           "  --verify-only  Compare the module's flash with FILE without programming.\n"
                           "\n"
                           "Exit status 1 on \"Flash Verify Error\" or \"Flash Memory Communications\n"
                           "Error\", 2 when the file does not load or holds nothing to program.\n"),
            CreateFlashCommand},
        {QStringLiteral("collect"), QStringLiteral("[--journal LOCATION] [--seconds S]"),
            QStringLiteral("Store every module's events in the site journal"),
            QStringLiteral("Runs the event scan in Retrieve mode on every module at once and stores each\n"
                           "event in the site journal exactly once: a block's events are committed\n"
                           "before the block is acknowledged, so a crash or a journal that cannot be\n"
                           "written leaves them in the module to be read again, and a block read twice\n"
                           "is stored once. The module's point table is read first (and again after a\n"
                           "reconfiguration) for the point descriptions and state texts. An idle\n"
                           "module is scanned at the window's pace; one that holds events is drained\n"
                           "request after request. Events vanishing between two reads (another client\n"
                           "draining the module) are warned about: watch a collected module with the\n"
                           "window's Monitor mode.\n"
                           "\n"
                           "  --journal LOCATION  A SQLite file, or postgresql://user:password@host:port/db\n"
                           "                 (?host=/socket/dir for a Unix socket) for a journal that\n"
                           "                 several collectors share; libpq's parameters go in the\n"
                           "                 query (?sslmode=verify-full), the password best in\n"
                           "                 ~/.pgpass or PGPASSWORD. Default:\n"
                           "                 $XDG_DATA_HOME/chronel/journal.sqlite.\n"
                           "  --seconds S    Stop after S seconds; without it the collector runs until\n"
                           "                 Ctrl-C or SIGTERM.\n"
                           "\n"
                           "Every module is watched at once, so --jobs below the number of modules is\n"
                           "refused, as are modules sharing one serial adapter.\n"
                           "\n"
                           "Each module ends with \"Collected N events, M new\". Exit status 1 when a\n"
                           "module's last request had failed, 2 when the journal cannot be opened.\n"),
            CreateCollectCommand},
        {QStringLiteral("journal"),
            QStringLiteral("[--journal LOCATION] [--from T] [--to T] [--module M] [--point P] [--grep TEXT] "
                           "[--format text|csv|jsonl]"),
            QStringLiteral("Print the site journal in time order"),
            QStringLiteral("Prints the journal's events of every module merged, ordered by module time,\n"
                           "then module. Nothing is sent; no --ip is needed.\n"
                           "\n"
                           "  --journal LOCATION  As for collect.\n"
                           "  --from T, --to T    Module times from T up to (not including) T: a date\n"
                           "                 yyyy-MM-dd, optionally with \" HH:mm\", \":ss\", \".zzz\"; a\n"
                           "                 --to date alone takes in that whole day.\n"
                           "  --module M     The module with address or name M.\n"
                           "  --point P      Events of point P (1 ... 32; 0: events without a point).\n"
                           "  --grep TEXT    Events whose text holds TEXT, in any case.\n"
                           "  --format F     text (one line per event, module name first), csv (header\n"
                           "                 module,name,module_time,point,state,text,quality,received)\n"
                           "                 or jsonl (one JSON object per event, every field).\n"),
            CreateJournalCommand},
    };
    return commands;
}

const CommandInfo* FindCommand(const QString& name)
{
    for (const CommandInfo& c : Commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

QString ExpectOperands(const QStringList& args, int count, const QString& what)
{
    for (const QString& a : args)
        if (a.startsWith(QLatin1Char('-')) && a != QLatin1String("-"))
            return QStringLiteral("unknown option %1").arg(a);
    if (args.size() < count)
        return QStringLiteral("missing %1").arg(what);
    if (args.size() > count)
        return QStringLiteral("unexpected %1").arg(args[count]);
    return {};
}

} // namespace chronelcli
