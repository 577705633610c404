// The size text of one Item in the table.
#pragma once

#include <QString>

// "--" for a folder or an entry whose status cannot be read; whole bytes in
// "B", otherwise one decimal place in KB, MB, GB or TB (factor 1024).
QString human_size(const QString& path);

// The text for a size in bytes, as human_size shows it.
QString human_size_text(qint64 bytes);
