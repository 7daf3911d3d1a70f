// Alert.dll: ShowModMess shows a message without blocking its caller; SetConn keeps the
// caller's connection. With WAGE_ALERT_LOG set, every message call is also appended to
// AlertCalls.log beside the DLL (UTF-8, one tab-separated line per call) so that tests can see it.
//
// For the batch entry: Get_calculate computes a field of the current record from its registry
// formula (f_system.Field_jsgs, written with field captions); GetdataLimit answers whether the
// table already holds the number of records that section [Alert], key DataLimit, of the
// Usertem.ini beside the DLL allows (no key or 0: no limit).
#include "formula.h"

#include "core/appdir.h"
#include "core/inifile.h"
#include "core/strutil.h"
#include "core/wageerror.h"
#include "db/connection.h"
#include "db/dataset.h"

#include <QHash>
#include <QRegularExpression>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringDecoder>

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <sqlite3.h>

#include <array>
#include <utility>
#include <vector>

namespace {

void *g_connection = nullptr;

QString fromGbk(const char *text)
{
    if (!text)
        return QString();
    QStringDecoder gbk("GBK");
    if (!gbk.isValid())
        return QString::fromLocal8Bit(text);
    return gbk(QByteArray(text));
}

QString ownDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownDirectory), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QDir::currentPath();
}

void logCall(const QString &line)
{
    if (qEnvironmentVariableIsEmpty("WAGE_ALERT_LOG"))
        return;
    QFile log(ownDirectory() + QStringLiteral("/AlertCalls.log"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(line.toUtf8() + '\n');
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ShowModMess(const char *caption, const char *text)
{
    const QString c = fromGbk(caption);
    const QString t = fromGbk(text);
    logCall(QStringLiteral("ShowModMess\t") + c + QLatin1Char('\t') + t);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, c, t, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

extern "C" __attribute__((visibility("default"))) void SetConn(void *connection)
{
    g_connection = connection;
    logCall(QStringLiteral("SetConn\t") + (connection ? QStringLiteral("set") : QStringLiteral("null")));
}

namespace {

bool plainTableName(const QString &table)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.match(table).hasMatch();
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool GetdataLimit(wage::Dataset *, const char *table,
                                                                    wage::Connection *connection)
{
    try {
        // The file's name is matched without regard to case again only when the directory
        // changed, not at every record; while the file is there, its own times tell, and while
        // it is missing, only a change of the directory can bring it: one look per record.
        static const QString dir = ownDirectory();
        static const QByteArray dirName = QFile::encodeName(dir);
        static QString iniPath;
        static QByteArray iniName;
        static bool resolved = false, missing = false;
        static timespec dirTime{};
        struct stat now_ {};
        bool found = resolved && !missing && ::stat(iniName.constData(), &now_) == 0;
        if (!found) {
            struct stat d {};
            if (::stat(dirName.constData(), &d) != 0)
                d = {};
            if (!resolved || d.st_mtim.tv_sec != dirTime.tv_sec || d.st_mtim.tv_nsec != dirTime.tv_nsec) {
                iniPath = wage::resolveIn(dir, QStringLiteral("Usertem.ini"));
                iniName = QFile::encodeName(iniPath);
                dirTime = d.st_mtim;
                resolved = true;
                found = ::stat(iniName.constData(), &now_) == 0;
            }
            missing = !found;
            if (!found)
                now_ = {};
        }
        // The file is read again only when it changes: the caller asks before every record. A
        // file changed within a second of the last reading may change again without its times
        // showing it (they advance in coarse steps): it is read every time until it is older.
        static int limit = 0;
        static struct stat seen {};
        static QString seenPath;
        static timespec readAt{};
        const bool racy = seen.st_mtim.tv_sec + 1 >= readAt.tv_sec || seen.st_ctim.tv_sec + 1 >= readAt.tv_sec;
        if (racy || seenPath != iniPath || now_.st_ino != seen.st_ino || now_.st_size != seen.st_size
            || now_.st_mtim.tv_sec != seen.st_mtim.tv_sec || now_.st_mtim.tv_nsec != seen.st_mtim.tv_nsec
            || now_.st_ctim.tv_sec != seen.st_ctim.tv_sec || now_.st_ctim.tv_nsec != seen.st_ctim.tv_nsec) {
            const wage::IniFile ini(iniPath);
            limit = ini.value(QStringLiteral("Alert"), QStringLiteral("DataLimit")).trimmed().toInt();
            clock_gettime(CLOCK_REALTIME, &readAt);
            seen = now_;
            seenPath = iniPath;
        }
        if (limit <= 0 || !connection)
            return false;
        const QString t = fromGbk(table);
        if (!plainTableName(t))
            return true;
        const wage::QueryResult r = connection->query(QStringLiteral("select count(*) from ") + t);
        return !r.rows.isEmpty() && r.rows.first().value(0).toLongLong() >= limit;
    } catch (const std::exception &) {
        // Unable to count: no further record.
        return true;
    }
}

namespace {

// The formulas of one table, kept between calls: the caller computes every field of every
// record it adds, and reading the registry for each would cost more than the record itself.
// They are read again after any change that may touch the registry: a statement on the
// connection that writes f_system, or a commit to the database file by anyone (its data
// version, asked once per record); without a data version (a server connection), once per
// record. A field that does not come after the previous one starts the next record.
struct FormulaRegistry {
    wage::Connection *connection = nullptr;
    QByteArray rawTable;
    bool fresh = false;
    bool versioned = false;
    unsigned dataVersion = 0;
    const wage::Dataset *dataset = nullptr;
    int lastField = -1;
    QHash<QString, QString> formulaOf;   // lower-case field name -> formula (first row wins)
    QHash<QString, QString> fieldOf;     // caption -> field name (first row wins)
    // The formula of each field of `dataset` by its index, found by name once for the fields
    // of that dataset rather than at every call (most fields have none).
    QList<QString> formulaAt;
    const wage::Dataset *formulaDataset = nullptr;
    // The field index of each name the formulas used on `formulaDataset` (-1: no such field):
    // a formula names the same few fields record after record, so a short list compared
    // name by name serves them without hashing.
    std::vector<std::pair<QString, int>> indexOfName;
    QMetaObject::Connection watch, gone;
};

FormulaRegistry g_registry;

bool dataVersion(wage::Connection *connection, unsigned *version)
{
    sqlite3 *handle = connection->sqliteHandle();
    return handle && sqlite3_file_control(handle, "main", SQLITE_FCNTL_DATA_VERSION, version) == SQLITE_OK;
}

bool writesRegistry(const QString &sql)
{
    // Every statement passes here, most of them the same prepared text again and again (a
    // batch posts record after record): the verdicts of the last few texts are kept.
    struct Seen {
        QString sql;
        bool writes = false;
    };
    static std::array<Seen, 4> seen;
    static size_t next = 0;
    for (const Seen &s : seen)
        if (!s.sql.isNull() && s.sql == sql)
            return s.writes;
    Seen &slot = seen[next++ % seen.size()];
    slot.sql = sql;
    slot.writes = sql.contains(QLatin1String("f_system"), Qt::CaseInsensitive)
                  && !sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive);
    return slot.writes;
}

void watchConnection(FormulaRegistry &r, wage::Connection *connection)
{
    QObject::disconnect(r.watch);
    QObject::disconnect(r.gone);
    r.connection = connection;
    r.watch = QObject::connect(connection, &wage::Connection::statementRun, [](const QString &sql) {
        if (writesRegistry(sql))
            g_registry.fresh = false;
    });
    r.gone = QObject::connect(connection, &QObject::destroyed, [] {
        g_registry.fresh = false;
        g_registry.connection = nullptr;
    });
}

const FormulaRegistry &registryFor(const wage::Dataset *dataset, const wage::Field *field, const char *table,
                                   wage::Connection *connection)
{
    FormulaRegistry &r = g_registry;
    // The fields of one record come in order: the registry as checked for its first field
    // serves the rest (the file's data version is asked once a record, not once a field).
    if (r.fresh && r.connection == connection && r.dataset == dataset && field->index() > r.lastField && r.rawTable == table) {
        r.lastField = field->index();
        return r;
    }
    unsigned version = 0;
    const bool versioned = dataVersion(connection, &version);
    bool reuse = r.fresh && r.connection == connection && r.rawTable == table && r.versioned == versioned;
    if (reuse)
        reuse = versioned ? version == r.dataVersion : r.dataset == dataset && field->index() > r.lastField;
    r.dataset = dataset;
    r.lastField = field->index();
    if (reuse)
        return r;

    if (r.connection != connection)
        watchConnection(r, connection);
    r.fresh = false;
    r.formulaOf.clear();
    r.fieldOf.clear();
    r.formulaAt.clear();
    r.formulaDataset = nullptr;
    r.indexOfName.clear();
    const wage::QueryResult reg = connection->query(
        QStringLiteral("select field_name,field_caption,Field_jsgs from f_system where table_name=:t"),
        {{QStringLiteral(":t"), fromGbk(table)}});
    for (const QVariantList &row : reg.rows) {
        const QString name = TrimText(row.value(0).toString());
        const QString key = name.toLower();
        if (!r.formulaOf.contains(key))
            r.formulaOf.insert(key, TrimText(row.value(2).toString()));
        const QString caption = TrimText(row.value(1).toString());
        if (!r.fieldOf.contains(caption))
            r.fieldOf.insert(caption, name);
    }
    r.rawTable = table;
    r.versioned = versioned;
    r.dataVersion = version;
    r.fresh = true;
    return r;
}

} // namespace

// Raises WageError when the formula cannot be computed; the caller shows the message.
extern "C" __attribute__((visibility("default"))) void Get_calculate(wage::Dataset *dataset, const wage::Field *field,
                                                                     const char *table, wage::Connection *connection)
{
    if (!dataset || !field || !field->isValid() || !connection)
        return;
    FormulaRegistry &reg = g_registry;
    registryFor(dataset, field, table ? table : "", connection);
    if (reg.formulaDataset != dataset || reg.formulaAt.size() != dataset->fieldCount()) {
        reg.formulaAt.clear();
        reg.indexOfName.clear();
        for (int i = 0; i < dataset->fieldCount(); ++i)
            reg.formulaAt.append(reg.formulaOf.value(dataset->field(i).name().toLower()));
        reg.formulaDataset = dataset;
    }
    const QString formula = field->index() < reg.formulaAt.size() ? reg.formulaAt.at(field->index()) : QString();
    if (formula.isEmpty())
        return;
    auto indexOf = [&](const QString &name) {
        for (const auto &known : reg.indexOfName)
            if (known.first == name)
                return known.second;
        QString fieldName = reg.fieldOf.value(name);
        if (fieldName.isEmpty())
            fieldName = name;
        const wage::Field f = dataset->findField(fieldName);
        const int index = f.isValid() ? f.index() : -1;
        if (reg.indexOfName.size() < 64)
            reg.indexOfName.emplace_back(name, index);
        return index;
    };
    auto valueOf = [&](const QString &name, double *value) {
        const int index = indexOf(name);
        if (index < 0)
            return false;
        *value = dataset->field(index).asFloat();
        return true;
    };
    field->setValue(alert::evaluateFormula(formula, valueOf));
}
