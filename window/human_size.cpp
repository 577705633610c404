#include "human_size.h"

#include <QFileInfo>

#include <array>
#include <charconv>

QString human_size_text(qint64 bytes)
{
    static constexpr std::array<const char*, 5> units = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Dividing by a power of two is exact, so the threshold and the rounding
    // below both see the exact quotient, not an already rounded one.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    // to_chars rounds the exact binary value to nearest, ties to even, and,
    // unlike printf, ignores the process locale (which QApplication sets from
    // the environment), so the decimal point is always ".".
    std::array<char, 64> digits{};
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 1);
    if (error != std::errc{}) {
        return QStringLiteral("--");
    }
    return QString::fromLatin1(digits.data(), end - digits.data()) + QLatin1Char(' ') +
           QLatin1String(units[unit]);
}

QString human_size(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        return QStringLiteral("--");
    }
    return human_size_text(info.size());
}
