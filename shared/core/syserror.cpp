#include "core/syserror.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace wage {
namespace {

struct Reason {
    int code;
    const char *text;
};

const Reason kReasons[] = {
    {ENOSPC, "磁盘空间已满"},
    {EDQUOT, "已超出磁盘配额，磁盘空间不足"},
    {EFBIG, "文件超出允许的大小"},
    {EROFS, "磁盘只能读取，不能写入"},
    {EACCES, "没有访问权限"},
    {EPERM, "不允许此操作"},
    {EIO, "磁盘读写错误"},
    {ENOENT, "文件或目录不存在"},
    {ENOTDIR, "路径中的一部分不是目录"},
    {EISDIR, "这是一个目录"},
    {ENOTEMPTY, "目录不是空的"},
    {EEXIST, "文件已存在"},
    {EBUSY, "文件正在被使用"},
    {ETXTBSY, "程序文件正在运行"},
    {EMFILE, "打开的文件过多"},
    {ENFILE, "系统打开的文件过多"},
    {ENAMETOOLONG, "文件名过长"},
    {ENOMEM, "内存不足"},
    {EXDEV, "不能在不同的磁盘之间移动文件"},
    {ELOOP, "符号链接层次过多"},
};

} // namespace

QString systemErrorText(int code)
{
    for (const Reason &r : kReasons)
        if (r.code == code)
            return QString::fromUtf8(r.text);
    return QStringLiteral("%1（错误号 %2）").arg(QString::fromLocal8Bit(std::strerror(code))).arg(code);
}

QString fileErrorText(const QFileDevice &file)
{
    // Qt words the reason as strerror() does: find the number behind the words.
    const QString words = file.errorString();
    for (const Reason &r : kReasons)
        if (words == QString::fromLocal8Bit(std::strerror(r.code)))
            return QString::fromUtf8(r.text);
    // A write that failed for want of room is the one resource error of writing.
    if (file.error() == QFileDevice::ResourceError && (file.openMode() & QIODevice::WriteOnly))
        return systemErrorText(ENOSPC);
    return words;
}

} // namespace wage
