// The batch entry of the batch-entry module on a demonstration database, through the host
// module's buttons, the worker lookup and Alert.dll's formulas, beside the same records made
// directly (one query for the workers, the registry formulas in the INSERT, one prepared
// statement in one transaction), checked to be the same rows; and the worker list's quick
// search by initials over its workers, timed per keystroke.
//   batchpiece_bench [records] [folder] [ticked workers] [workers]
//       records: piece records of f_jijm and output records of f_juar already in the database
//       (default 1000); folder: where the database is kept for the next run (default a
//       temporary one); every one of 2000 workers ticked by default. The host's module is on
//       screen; the records the run adds are removed at its end.
#include "batchpiece/tplxzform.h"
#include "datamodule.h"
#include "demodata.h"
#include "moduleform.h"
#include "pluginhost.h"

#include "core/appdir.h"
#include "core/prompt.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "kit/lookup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

double perSecond(qint64 rows, qint64 ns) { return ns > 0 ? rows * 1e9 / double(ns) : 0.0; }

int count(wage::Connection *c)
{
    return c->query(QStringLiteral("select count(*) from f_juar")).rows.first().first().toInt();
}

// The same work by the best direct means: one query for the template record, one for the
// ticked workers, the registry formulas of f_juar turned once into expressions of the INSERT
// (captions become the statement's own numbered parameters), and one prepared statement for
// every record in one transaction on the engine's own handle.
qint64 directInsert(wage::Connection *c, qlonglong templateNo, const QStringList &tickedNumbers)
{
    sqlite3 *db = c->sqliteHandle();
    QElapsedTimer t;
    t.start();
    auto prepare = [db](const QByteArray &sql) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK) {
            std::printf("direct: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        return s;
    };
    // The registry: copied fields (as the batch reads them), captions and formulas.
    QStringList fields, formulas;   // every field of the registry, in its order
    QList<bool> copied;
    QHash<QString, QString> fieldOfCaption;
    sqlite3_stmt *reg = prepare("select trim(field_name),trim(field_caption),trim(coalesce(Field_jsgs,'')),field_visible "
                                "from f_system where table_name='f_juar' order by field_index");
    while (sqlite3_step(reg) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(reg, 0)));
        const QString caption = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(reg, 1)));
        fieldOfCaption.insert(caption, name);
        const QString visible = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(reg, 3)));
        fields.append(name);
        formulas.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(reg, 2))));
        // Copied as the batch copies them; ry_no and ry_name come from the worker.
        copied.append(name != QLatin1String("dj_no") && visible != QStringLiteral("隐藏"));
    }
    sqlite3_finalize(reg);
    // Parameter ?N is field N-1; a computed field takes its formula with every caption or name
    // replaced by the parameter of that field, as a number.
    const int noAt = int(fields.indexOf(QStringLiteral("ry_no"))), nameAt = int(fields.indexOf(QStringLiteral("ry_name"))),
              deptAt = int(fields.indexOf(QStringLiteral("dept_name")));
    QStringList columns, values;
    for (int i = 0; i < fields.size(); ++i) {
        if (!copied[i] && i != noAt && i != nameAt)
            continue;
        columns.append(fields[i]);
        if (formulas[i].isEmpty()) {
            values.append(QStringLiteral("?%1").arg(i + 1));
            continue;
        }
        static const QRegularExpression word(QStringLiteral("[^-+*/()\\s0-9.]+"));
        QString expr;
        qsizetype at = 0;
        for (auto m = word.globalMatch(formulas[i]); m.hasNext();) {
            const auto hit = m.next();
            const QString field = fieldOfCaption.value(hit.captured(), hit.captured());
            expr += formulas[i].mid(at, hit.capturedStart() - at)
                    + QStringLiteral("coalesce(cast(?%1 as real),0)").arg(fields.indexOf(field) + 1);
            at = hit.capturedEnd();
        }
        values.append(expr + formulas[i].mid(at));
    }
    // The template record and the ticked workers: one query each.
    sqlite3_stmt *tpl = prepare(QStringLiteral("select %1 from f_juar where dj_no=%2").arg(fields.join(QLatin1Char(','))).arg(templateNo).toUtf8());
    sqlite3_step(tpl);
    QHash<QString, int> workerRow;
    std::vector<std::array<QByteArray, 3>> workers;
    sqlite3_stmt *who = prepare("select trim(ry_no),ry_name,dept_name from f_rfyr");
    while (sqlite3_step(who) == SQLITE_ROW) {
        std::array<QByteArray, 3> w;
        for (int i = 0; i < 3; ++i)
            w[i] = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(who, i)), sqlite3_column_bytes(who, i));
        workerRow.insert(QString::fromUtf8(w[0]), int(workers.size()));
        workers.push_back(w);
    }
    sqlite3_finalize(who);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = prepare(QStringLiteral("insert into f_juar (%1) values (%2)")
                                    .arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')))
                                    .toUtf8());
    for (int i = 0; i < fields.size(); ++i)
        if (copied[i])
            sqlite3_bind_value(ins, i + 1, sqlite3_column_value(tpl, i));
    for (const QString &number : tickedNumbers) {
        const auto w = workerRow.constFind(number.trimmed());
        if (w == workerRow.cend())
            continue;
        const std::array<QByteArray, 3> &row = workers[size_t(*w)];
        sqlite3_bind_text(ins, noAt + 1, row[0].constData(), int(row[0].size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, nameAt + 1, row[1].constData(), int(row[1].size()), SQLITE_STATIC);
        if (deptAt >= 0)
            sqlite3_bind_text(ins, deptAt + 1, row[2].constData(), int(row[2].size()), SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE) {
            std::printf("direct: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(tpl);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    return t.nsecsElapsed();
}

// Rows of the batch (dj_no above `from`, up to `to`) that the direct rows above `to` do not
// repeat: 0 when both made the same records.
int differingRows(wage::Connection *c, int from, int to)
{
    const QString cols = QStringLiteral("riqi,ry_no,ry_name,dept_name,ip_no,ip_name,ip_gvge,gsxu_no,ip_gsxu,ip_uuld,ip_djjw,jjje,bz");
    return c->query(QStringLiteral("select count(*) from (select %1 from f_juar where dj_no>%2 and dj_no<=%3 except "
                                   "select %1 from f_juar where dj_no>%3)")
                        .arg(cols)
                        .arg(from)
                        .arg(to))
        .rows.first()
        .first()
        .toInt();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(0, atoi(argv[1])) : 1000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int ticked = argc > 3 ? std::max(1, atoi(argv[3])) : 2000;
    const int workers = argc > 4 ? std::max(ticked, atoi(argv[4])) : 2000;

    QTemporaryDir temporary;
    const QString dirPath = folder.isEmpty() ? temporary.path()
                                             : QDir(folder).absoluteFilePath(QStringLiteral("batchpiece_%1_%2").arg(records).arg(workers));
    QDir().mkpath(dirPath);
    QDir dir(dirPath);
    wage::setProgramDir(dirPath);
    const QString appDir = qEnvironmentVariable("WAGE_APP_DIR", QStringLiteral(WAGE_APP_DIR_DEFAULT));
    QFile::remove(dir.filePath(QStringLiteral("Alert.dll")));
    if (!QFile::copy(appDir + QStringLiteral("/Alert.dll"), dir.filePath(QStringLiteral("Alert.dll"))))
        std::printf("(no Alert.dll in %s: the batch runs without the formulas)\n", qPrintable(appDir));
    wage::ScriptedPrompt prompt;
    wage::setPrompt(&prompt);

    host::TDataModule1 data;
    wage::Connection *c = data.ADOConnection1;
    const bool kept = QFileInfo::exists(dir.filePath(QStringLiteral("f_data.mdb")));
    c->openFile(dir.filePath(QStringLiteral("f_data.mdb")), wage::Dialect::Access);
    QElapsedTimer t;
    t.start();
    if (!kept) {
        wage::DemoSize size;
        size.workers = workers;
        size.pieceRecords = records;
        size.outputRecords = records;
        wage::createWageDatabase(c, wage::Dialect::Access, size);
    }
    std::printf("demonstration database: %d workers, %d records of f_juar (%s %.2f s)\n", workers, count(c),
                kept ? "kept, opened in" : "made in", t.nsecsElapsed() / 1e9);

    host::PluginHost none;
    t.restart();
    host::TModuleForm module(*host::moduleInfo(QStringLiteral("f_juar")), &data, none, QStringLiteral("系统管理员"));
    // On screen, as the clerk has it: its grid has been laid out and painted.
    module.resize(1000, 700);
    module.show();
    QCoreApplication::processEvents();
    std::printf("host module open and shown: %d records (%.2f s)\n", module.master->recordCount(), t.nsecsElapsed() / 1e9);
    const int firstNo = c->query(QStringLiteral("select max(dj_no) from f_juar")).rows.first().first().toInt();
    TPlxzForm form;
    form.hostWindow = &module;
    form.hostDataModule = &data;
    form.connection = c;
    form.userName = QStringLiteral("系统管理员");
    t.restart();
    form.FillWorkers();
    std::printf("worker list filled: %d workers (%.1f ms)\n\n", form.CheckListBox1->count(), t.nsecsElapsed() / 1e6);

    // Batch entry, five times (the machine is shared: the best of each side is compared).
    for (int i = 0; i < ticked && i < form.CheckListBox1->count(); ++i)
        form.CheckListBox1->item(i)->setCheckState(Qt::Checked);
    QStringList tickedNumbers;
    for (int i = 0; i < ticked && i < form.CheckListBox1->count(); ++i)
        tickedNumbers.append(form.workers().at(i).number);
    qint64 batchNs = -1, directNs = -1, firstBatchNs = -1;
    int added = 0, differing = 0;
    for (int round = 0; round < 5; ++round) {
        module.master->first();
        const qlonglong templateNo = module.master->findField(QStringLiteral("dj_no")).asString().toLongLong();
        const int before = count(c);
        const int lastNo = c->query(QStringLiteral("select max(dj_no) from f_juar")).rows.first().first().toInt();
        QCoreApplication::processEvents();   // the clerk's click comes to a window up to date
        t.restart();
        form.SpeedButton1Click();
        const qint64 ns = t.nsecsElapsed();
        if (round == 0)
            firstBatchNs = ns;
        QCoreApplication::processEvents();   // the window repaints between batches
        added = count(c) - before;
        const int batchLast = c->query(QStringLiteral("select max(dj_no) from f_juar")).rows.first().first().toInt();
        const qint64 direct = directInsert(c, templateNo, tickedNumbers);
        differing += differingRows(c, lastNo, batchLast);
        batchNs = batchNs < 0 ? ns : std::min(batchNs, ns);
        directNs = directNs < 0 ? direct : std::min(directNs, direct);
    }
    std::printf("batch entry of %d ticked workers (%d records added a batch; best of 5)\n", ticked, added);
    std::printf("  %-40s %9.0f records/s  (%.3f s)\n", "batch entry (buttons, lookup, formulas)", perSecond(added, batchNs),
                batchNs / 1e9);
    std::printf("  %-40s %9.0f records/s  (%.3f s)\n", "the first batch after the module opened", perSecond(added, firstBatchNs),
                firstBatchNs / 1e9);
    std::printf("  %-40s %9.0f records/s  (%.3f s)\n", "direct: lookup, formulas, one INSERT", perSecond(added, directNs),
                directNs / 1e9);
    std::printf("  records of the batch the direct INSERT did not make alike: %d\n", differing);
    std::printf("  ratio batch / direct: %.1fx the time\n\n", directNs > 0 ? double(batchNs) / double(directNs) : 0.0);

    const auto &items = form.workers();

    // The worker lookup alone, on a new record: read afresh for every record (GetKeyValue, what
    // the batch did at first) and read once and kept (what the batch does now).
    {
        wage::Dataset *d = module.master;
        d->append();
        const int n = std::min<int>(ticked, items.size());
        const QString field = QStringLiteral("ry_name"), table = QStringLiteral("f_juar");
        t.restart();
        for (int i = 0; i < n; ++i)
            GetKeyValue(field, items.at(i).number, table, c, d);
        const qint64 freshNs = t.nsecsElapsed();
        t.restart();
        wage::KeyLookup kept(field, table, c);
        for (int i = 0; i < n; ++i)
            kept.fill(items.at(i).number, d);
        const qint64 keptNs = t.nsecsElapsed();
        d->cancel();
        std::printf("worker lookup over %d workers, %d records\n", int(items.size()), n);
        std::printf("  %-40s %9.3f ms a record\n", "read afresh for every record", freshNs / 1e6 / n);
        std::printf("  %-40s %9.3f ms a record\n", "read once and kept", keptNs / 1e6 / n);
        std::printf("  ratio afresh / kept: %.0fx\n\n", keptNs > 0 ? double(freshNs) / double(keptNs) : 0.0);
    }

    // Quick search: type the initials of every tenth worker, one keystroke at a time.
    std::vector<qint64> keys;
    QElapsedTimer k;
    for (int i = 0; i < items.size(); i += 10) {
        const QString initials = items.at(i).initials.toLower();
        form.Edit1->setText(QString());
        for (int n = 1; n <= initials.size(); ++n) {
            k.start();
            form.Edit1->setText(initials.left(n));
            keys.push_back(k.nsecsElapsed());
        }
    }
    // Baseline: the same comparisons on a plain list of the initials, without the widget.
    std::vector<qint64> plain;
    for (int i = 0; i < items.size(); i += 10) {
        const QString initials = items.at(i).initials;
        for (int n = 1; n <= initials.size(); ++n) {
            const QString text = initials.left(n);
            k.start();
            int found = -1;
            for (int j = 0; j < items.size() && found < 0; ++j)
                if (items.at(j).initials == text)
                    found = j;
            plain.push_back(k.nsecsElapsed() + (found > items.size() ? 1 : 0));
        }
    }
    auto report = [](const char *what, std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (qint64 x : v)
            sum += x;
        std::printf("  %-40s mean %.3f ms, median %.3f ms, max %.3f ms (%zu keystrokes)\n", what, v.empty() ? 0 : sum / v.size() / 1e6,
                    v.empty() ? 0 : v[v.size() / 2] / 1e6, v.empty() ? 0 : v.back() / 1e6, v.size());
    };
    std::printf("quick search by initials over %d workers (goal: under 20 ms a keystroke)\n", int(items.size()));
    report("search box keystroke (list moves)", keys);
    report("initials scan alone (baseline)", plain);
    // A kept database goes back to its size for the next run.
    c->execute(QStringLiteral("delete from f_juar where dj_no>%1").arg(firstNo), {}, 0);
    wage::setPrompt(nullptr);
    return 0;
}
