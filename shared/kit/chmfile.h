#pragma once
// A compiled help file (.chm) read through chmlib: its topics, pictures and style sheets by their
// path inside the file, its title, default topic and table of contents. The help file is the
// vendor's, but it is read as any file from outside: objects past a size bound are refused.
#include <QByteArray>
#include <QString>

struct chmFile;
struct chmUnitInfo;

namespace wage {

class ChmFile {
public:
    static constexpr qint64 maxObject = 32LL * 1024 * 1024;

    explicit ChmFile(const QString &path);
    ~ChmFile();
    ChmFile(const ChmFile &) = delete;
    ChmFile &operator=(const ChmFile &) = delete;

    bool isOpen() const { return m_chm != nullptr; }
    QString path() const { return m_path; }
    // Paths inside the file start with "/" ("/订单监控.htm"); one without is taken from the root.
    bool contains(const QString &path) const;
    bool read(const QString &path, QByteArray *out) const;

    // From the file's system part; empty when it does not say.
    QString title() const { return m_title; }
    QString defaultTopic() const { return m_defaultTopic; }
    // The table of contents (.hhc) named by the file, else the first one in its root.
    QString contentsFile() const { return m_contents; }

    static QString normalPath(const QString &path);

private:
    void readSystem();
    // Finds the object of `path` inside the file; false for a path it cannot hold or lacks.
    bool resolve(const QString &path, chmUnitInfo *ui) const;

    chmFile *m_chm = nullptr;
    QString m_path;
    QString m_title;
    QString m_defaultTopic;
    QString m_contents;
};

} // namespace wage
