#include "human_size.h"

#include "window_test_support.h"

#include <filesystem>

using test_support::TempFolder;

namespace {

constexpr qint64 KB = 1024;
constexpr qint64 MB = KB * 1024;
constexpr qint64 GB = MB * 1024;
constexpr qint64 TB = GB * 1024;

struct SizeCase {
    qint64 bytes;
    const char* text;
};

// Ties are exact binary values and go to the even digit; a value just past a
// tie goes up. The threshold is tested before rounding.
constexpr SizeCase SIZE_CASES[] = {
    {0, "0 B"},
    {1, "1 B"},
    {1023, "1023 B"},
    {KB, "1.0 KB"},
    {KB + 256, "1.2 KB"}, // 1.25: tie, even digit
    {KB + 257, "1.3 KB"}, // just past the tie
    {KB + 768, "1.8 KB"}, // 1.75: tie, even digit
    {1075, "1.0 KB"}, // 1.0498...: below the half
    {1076, "1.1 KB"}, // 1.0507...: above the half
    {1536, "1.5 KB"},
    {MB - 1, "1024.0 KB"},
    {MB, "1.0 MB"},
    {MB + MB / 4, "1.2 MB"},
    {5 * GB + GB / 4 * 3, "5.8 GB"},
};

TEST(HumanSize, FilesOfGivenSizes)
{
    TempFolder temp;
    for (const SizeCase& size_case : SIZE_CASES) {
        SCOPED_TRACE(size_case.bytes);
        // Sparse files: the sizes cost no disk space.
        const QString path = temp.file(QStringLiteral("_size%1.bin").arg(size_case.bytes));
        std::filesystem::resize_file(test_support::fs_path(path),
                                     static_cast<std::uintmax_t>(size_case.bytes));
        EXPECT_EQ(human_size(path).toStdString(), size_case.text);
    }
}

TEST(HumanSize, TerabytesAreTheLargestUnit)
{
    // Too large for a file on every file system: the text alone.
    EXPECT_EQ(human_size_text(TB).toStdString(), "1.0 TB");
    EXPECT_EQ(human_size_text(TB * 1024).toStdString(), "1024.0 TB");
    EXPECT_EQ(human_size_text(TB * 4096 + TB / 2).toStdString(), "4096.5 TB");
}

TEST(HumanSize, FoldersAndUnreadableEntriesShowDashes)
{
    TempFolder temp;
    const QString folder = temp.folder(QStringLiteral("폴더 하나"));
    const QString gone = temp.path(QStringLiteral("gone.txt"));
    const QString dangling = temp.link(QStringLiteral("dangling"), gone);
    const QString folder_link = temp.link(QStringLiteral("to folder"), folder);
    for (const QString& path : {folder, gone, dangling, folder_link}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(human_size(path), QStringLiteral("--"));
    }
}

} // namespace
