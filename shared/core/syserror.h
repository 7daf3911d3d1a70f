#pragma once
// The system's reason for a failed file operation, in the clerks' language: a full disk says
// that the disk is full, whatever locale the process runs in.
#include <QString>

class QFileDevice;

namespace wage {

// The reason for the C library error number `code` ("磁盘空间已满" for ENOSPC); codes without a
// text of their own give the system's words and the number.
QString systemErrorText(int code);
// The reason the last operation on `file` failed.
QString fileErrorText(const QFileDevice &file);

} // namespace wage
