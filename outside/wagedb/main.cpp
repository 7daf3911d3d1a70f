// wagedb: the administrator's tool for the wage database.
//   wagedb create <file> [--dialect ACCESS|MSSQL] [--records N] [--products N] [--workers N]
//                        [--orders N] [--lines N] [--processes N] [--months N] [--seed N] [--no-dept] [--force]
//   wagedb sql <file> [--dialect ACCESS|MSSQL] (-e "SQL" | -f script.sql)
//   wagedb sql --ini <programdir> (-e "SQL" | -f script.sql)
//   wagedb check <file> [--dialect ACCESS|MSSQL] [--quick]
// Result rows go to standard output as tab-separated text under a header line; counts of
// changed rows and errors go to standard error. A failing statement ends the run with exit 1.
// check says on standard output whether the file is sound (exit 0) or damaged or unreadable
// (exit 1), with the engine's findings.
#include "dbcheck.h"
#include "demodata.h"
#include "sqlscript.h"

#include "core/appdir.h"
#include "core/config.h"
#include "core/inifile.h"
#include "db/connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace wage;

namespace {

// Function-local static, so every caller writes through one stdout buffer; callers flush it before
// writing to err() so that rows and messages keep their order when both streams go to one
// terminal.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Returns 2, which is kept apart from the 1 used for failed work, and callers return its value
// directly, so any wrong command line ends with exit status 2.
int usage()
{
    err() << "用法：\n"
             "  wagedb create <数据库文件> [--dialect ACCESS|MSSQL] [--records N] [--products N] [--workers N]\n"
             "                [--orders N] [--lines N] [--processes N] [--months N] [--seed N] [--no-dept] [--force]\n"
             "  wagedb sql <数据库文件> [--dialect ACCESS|MSSQL] (-e \"SQL\" | -f 脚本文件)\n"
             "  wagedb sql --ini <程序目录> (-e \"SQL\" | -f 脚本文件)\n"
             "  wagedb check <数据库文件> [--dialect ACCESS|MSSQL] [--quick]\n";
    err().flush();
    return 2;
}

// Filled by parse. numbers holds every other "--name N" option under its name without the dashes
// (e.g. "--records 500" gives numbers["records"] = 500); names that no command reads are accepted
// and ignored.
struct Options {
    QString command, file, iniDir, sql, script;
    Dialect dialect = Dialect::Access;
    QHash<QString, int> numbers;
    bool force = false, noDept = false, quick = false;
};

// args[0] is the program and args[1] the command; options and the file may follow in any order.
// Returns false when the command is missing, an option lacks its value, a number is not a
// non-negative integer, or a second bare argument appears.
bool parse(const QStringList &args, Options &o)
{
    if (args.size() < 2)
        return false;
    o.command = args[1];
    for (int i = 2; i < args.size(); ++i) {
        const QString a = args[i];
        // Consumes the following argument by advancing the loop index, so that value is not
        // examined again as an option.
        auto nextValue = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--dialect")) {
            if (!nextValue(v))
                return false;
            o.dialect = dialectFromName(v);
        } else if (a == QLatin1String("--ini")) {
            if (!nextValue(o.iniDir))
                return false;
        } else if (a == QLatin1String("-e")) {
            if (!nextValue(o.sql))
                return false;
        } else if (a == QLatin1String("-f")) {
            if (!nextValue(o.script))
                return false;
        } else if (a == QLatin1String("--force")) {
            o.force = true;
        } else if (a == QLatin1String("--quick")) {
            o.quick = true;
        } else if (a == QLatin1String("--no-dept")) {
            o.noDept = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            bool ok = false;
            if (!nextValue(v))
                return false;
            const int n = v.toInt(&ok);
            if (!ok || n < 0)
                return false;
            o.numbers.insert(a.mid(2), n);
        } else if (o.file.isEmpty()) {
            o.file = a;
        } else {
            return false;
        }
    }
    return true;
}

// Turns a value into one tab-separated field. Null gives an empty field and binary data only its
// byte count. Doubles use 15 significant digits, so 0.1+0.2 prints as 0.3. Tabs and line breaks in
// text become spaces, so that each row stays on one line under the header.
QString cell(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(BLOB %1 字节)").arg(v.toByteArray().size());
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString s = v.toString();
    s.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Refuses an existing file unless --force is given. Each size not given on the command line keeps
// its DemoSize default, and the count of generated piece records is read back afterwards to report
// the result.
int create(const Options &o)
{
    if (o.file.isEmpty())
        return usage();
    if (QFileInfo::exists(o.file)) {
        if (!o.force) {
            err() << "数据库文件已存在：" << o.file << "（要重新生成请加 --force）\n";
            return 1;
        }
        // Never remove a real Access file: the engine refuses it before anything is touched.
        Connection probe;
        probe.openFile(o.file, o.dialect);
        probe.close();
        if (!QFile::remove(o.file)) {
            err() << "无法删除旧的数据库文件：" << o.file << "\n";
            return 1;
        }
    }
    DemoSize size;
    size.products = o.numbers.value(QStringLiteral("products"), size.products);
    size.workers = o.numbers.value(QStringLiteral("workers"), size.workers);
    size.orders = o.numbers.value(QStringLiteral("orders"), size.orders);
    size.linesPerOrder = o.numbers.value(QStringLiteral("lines"), size.linesPerOrder);
    size.processesPerProduct = o.numbers.value(QStringLiteral("processes"), size.processesPerProduct);
    // --months 0 would give zero months, so at least one is kept.
    size.months = std::max(1, o.numbers.value(QStringLiteral("months"), size.months));
    size.pieceRecords = o.numbers.value(QStringLiteral("records"), size.pieceRecords);
    // The seed travels as a non-negative int through parse and is widened to quint32 here.
    size.seed = quint32(o.numbers.value(QStringLiteral("seed"), int(size.seed)));
    size.withDeptName = !o.noDept;
    QElapsedTimer timer;
    timer.start();
    Connection c;
    c.openFile(o.file, o.dialect);
    createWageDatabase(&c, o.dialect, size);
    // Reads back the single count row of f_jijm, the table filled by the piece records that
    // --records sizes.
    const int records = c.query(QStringLiteral("select count(*) from f_jijm")).rows[0][0].toInt();
    err() << "已生成工资数据库 " << o.file << "（" << dialectName(o.dialect) << "），计件记录 " << records
          << " 条，用时 " << timer.elapsed() << " 毫秒\n";
    return 0;
}

// Exactly one of -e and -f must be given; comparing the two emptiness flags rejects both "both
// given" and "neither given". With --ini, the connection comes from the program directory's ini
// settings; otherwise from the file and --dialect.
int runSql(const Options &o)
{
    if (o.sql.isEmpty() == o.script.isEmpty())
        return usage();
    Connection c;
    if (!o.iniDir.isEmpty()) {
        if (!QFileInfo(o.iniDir).isDir()) {
            err() << "程序目录不存在：" << o.iniDir << "\n";
            return 1;
        }
        // The directory is set before the lookups below, because they name only the ini file and
        // the default database file, not their directory.
        setProgramDir(QFileInfo(o.iniDir).absoluteFilePath());
        const QString description = inistring(QString::fromLatin1(kMainSection), QStringLiteral("connectionstr"), QString(),
                                              QString::fromLatin1(kUserIni), QStringLiteral("read"));
        QString access = inistring(QString::fromLatin1(kMainSection), QStringLiteral("datapath"), QString(),
                                   QString::fromLatin1(kUserIni), QStringLiteral("read"));
        // An empty or stale datapath falls back to the default Access file in the program
        // directory.
        if (access.isEmpty() || !QFileInfo::exists(access))
            access = programFile(QString::fromLatin1(kDefaultAccessFile));
        // Only an ACCESS connection needs the file to exist. Other connection types are opened
        // from the description alone.
        if (GetConType() == QLatin1String("ACCESS") && !QFileInfo::exists(access)) {
            err() << "找不到数据库文件：" << access << "\n";
            return 1;
        }
        c.openDescription(description, access);
    } else {
        if (o.file.isEmpty())
            return usage();
        if (!QFileInfo::exists(o.file)) {
            err() << "找不到数据库文件：" << o.file << "\n";
            return 1;
        }
        c.openFile(o.file, o.dialect);
    }

    QString text = o.sql;
    if (!o.script.isEmpty()) {
        QFile f(o.script);
        if (!f.open(QIODevice::ReadOnly)) {
            err() << "无法读取脚本文件：" << o.script << "\n";
            return 1;
        }
        text = QString::fromUtf8(f.readAll());
    }
    // Prints the header only when the result has columns. Flushing after each result puts its rows
    // out before any later error message on stderr.
    auto print = [](const QueryResult &r) {
        if (!r.columns.isEmpty())   // without columns: a PRINT line
            out() << r.columns.join(QLatin1Char('\t')) << '\n';
        for (const QVariantList &row : r.rows) {
            QStringList cells;
            for (const QVariant &v : row)
                cells.append(cell(v));
            out() << cells.join(QLatin1Char('\t')) << '\n';
        }
        out().flush();
    };
    // Commands run in order and the first failure ends the run with exit 1; commands that already
    // ran stay done.
    const QStringList commands = splitSqlScript(text, c.dialect());
    for (const QString &command : commands) {
        try {
            // executeAll calls back once per result set. When none came back, only the
            // affected-row count n is reported.
            if (c.dialect() == Dialect::MsSql) {
                // a batch: every query's rows, in order; nothing of it kept when it fails
                bool printed = false;
                const int n = c.executeAll(command, [&](const QueryResult &r) {
                    print(r);
                    printed = true;
                });
                if (!printed)
                    err() << "（" << n << " 行受影响）\n";
            } else if (returnsRows(command)) {
                print(c.query(command));
            } else {
                const int n = c.execute(command, {}, 0);
                err() << "（" << n << " 行受影响）\n";
            }
        } catch (const DbError &e) {
            // Rows already printed are flushed before the error, so the message follows them.
            out().flush();
            err() << e.reason() << "\n";
            if (e.line() > 0)
                err() << "（批处理第 " << e.line() << " 行）\n";
            err() << e.statement() << "\n";
            err().flush();
            return 1;
        }
    }
    err().flush();
    return 0;
}

// The verdict goes to stdout first, then each of the engine's findings to stderr. Damaged and
// Unreadable both give exit 1, and only Sound gives 0.
int check(const Options &o)
{
    if (o.file.isEmpty())
        return usage();
    const IntegrityReport r = checkIntegrity(o.file, o.dialect, o.quick);
    switch (r.state) {
    case IntegrityReport::Sound:
        out() << "数据库文件完好：" << o.file << "\n";
        break;
    case IntegrityReport::Damaged:
        out() << "数据库文件已损坏：" << o.file << "（请用备份恢复）\n";
        break;
    case IntegrityReport::Unreadable:
        out() << "无法读取数据库文件：" << o.file << "\n";
        break;
    }
    out().flush();
    for (const QString &line : r.problems)
        err() << line << "\n";
    err().flush();
    return r.state == IntegrityReport::Sound ? 0 : 1;
}

} // namespace

// A WageError thrown by any command becomes its message and exit 1. A command name that matches
// none of the three falls through to usage() and exit 2.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), o))
        return usage();
    try {
        if (o.command == QLatin1String("create"))
            return create(o);
        if (o.command == QLatin1String("sql"))
            return runSql(o);
        if (o.command == QLatin1String("check"))
            return check(o);
    } catch (const WageError &e) {
        err() << e.message() << "\n";
        err().flush();
        return 1;
    }
    return usage();
}
