/*
 * Opens a compiled help file through chmlib and reads its objects by path, refusing any larger
 * than maxObject. The constructor reads the system part only when the file opened, taking the
 * title, default topic and contents file from it. Every lookup goes through normalPath and
 * resolve, so "a.htm", "/a.htm" and "\a.htm" reach the same object. When the system part names no
 * contents file, or names one the file lacks, the root is walked for the first .hhc.
 */
#include "kit/chmfile.h"

#include "core/textcodec.h"

#include <QFile>
#include <QtEndian>

#include <chm_lib.h>

namespace wage {
namespace {

// Enumeration callback: takes the first .hhc directly in the root (one slash: "/toc.hhc", not
// "/sub/toc.hhc"), writes it into the QString passed as context and stops the walk.
int findContents(chmFile *, chmUnitInfo *ui, void *context)
{
    const QString path = QString::fromUtf8(ui->path);
    if (path.endsWith(QLatin1String(".hhc"), Qt::CaseInsensitive) && path.count(QLatin1Char('/')) == 1) {
        *static_cast<QString *>(context) = path;
        return CHM_ENUMERATOR_SUCCESS;
    }
    return CHM_ENUMERATOR_CONTINUE;
}

// A text of the system part: NUL-terminated, in the file's code page (GBK for Chinese help
// files) or UTF-8.
QString systemText(const QByteArray &data)
{
    // Only the bytes before the first NUL are decoded; data with no NUL is decoded whole.
    const int nul = data.indexOf('\0');
    return decodeLocalText(nul >= 0 ? data.left(nul) : data).trimmed();
}

} // namespace

ChmFile::ChmFile(const QString &path) : m_path(path)
{
    m_chm = chm_open(QFile::encodeName(path).constData());
    if (m_chm)
        readSystem();
}

ChmFile::~ChmFile()
{
    if (m_chm)
        chm_close(m_chm);
}

QString ChmFile::normalPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Extra leading slashes go one at a time until one is left: "\\sub\a.htm" becomes
    // "//sub/a.htm", then "/sub/a.htm".
    while (p.startsWith(QLatin1String("//")))
        p.remove(0, 1);
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return p;
}

bool ChmFile::resolve(const QString &path, chmUnitInfo *ui) const
{
    if (!m_chm)
        return false;
    const QByteArray name = normalPath(path).toUtf8();
    // A name longer than chmlib's path limit is refused before the lookup.
    return name.size() <= CHM_MAX_PATHLEN && chm_resolve_object(m_chm, name.constData(), ui) == CHM_RESOLVE_SUCCESS;
}

bool ChmFile::contains(const QString &path) const
{
    chmUnitInfo ui;
    return resolve(path, &ui);
}

bool ChmFile::read(const QString &path, QByteArray *out) const
{
    out->clear();
    chmUnitInfo ui;
    // The size is checked before anything is allocated, so an oversized object costs no memory.
    if (!resolve(path, &ui) || ui.length > static_cast<LONGUINT64>(maxObject))
        return false;
    out->resize(static_cast<qsizetype>(ui.length));
    // An empty object reads as true with an empty buffer, without calling chmlib.
    if (ui.length == 0)
        return true;
    const LONGINT64 got = chm_retrieve_object(m_chm, &ui, reinterpret_cast<unsigned char *>(out->data()), 0,
                                              static_cast<LONGINT64>(ui.length));
    // A short read clears the output, so a caller never sees part of an object.
    if (got != static_cast<LONGINT64>(ui.length)) {
        out->clear();
        return false;
    }
    return true;
}

void ChmFile::readSystem()
{
    // The system part: a version, then entries of a 16-bit code, a 16-bit length and the data.
    QByteArray sys;
    if (read(QStringLiteral("/#SYSTEM"), &sys)) {
        // Skips the 4-byte version.
        qsizetype at = 4;
        while (at + 4 <= sys.size()) {
            const quint16 code = qFromLittleEndian<quint16>(sys.constData() + at);
            const quint16 length = qFromLittleEndian<quint16>(sys.constData() + at + 2);
            at += 4;
            // An entry whose length runs past the end stops the walk; the entries before it are
            // kept.
            if (at + length > sys.size())
                break;
            const QByteArray data = sys.mid(at, length);
            at += length;
            // Codes other than 0, 2 and 3 are skipped; a repeated code overwrites the earlier
            // value.
            if (code == 0)
                m_contents = systemText(data);
            else if (code == 2)
                m_defaultTopic = systemText(data);
            else if (code == 3)
                m_title = systemText(data);
        }
    }
    // A named contents file the archive lacks is dropped, so the root walk below can find one.
    if (!m_contents.isEmpty() && !contains(m_contents))
        m_contents.clear();
    if (m_contents.isEmpty())
        chm_enumerate_dir(m_chm, "/", CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, findContents, &m_contents);
}

} // namespace wage
