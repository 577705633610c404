/*
 * Checks how an asset name becomes a path on disk and how an image file is loaded to fit a given
 * box. The fixture describes an imitation program layout in one ResourceLocations value, which the
 * tests hand to resource_candidates for the ordered list of places, or to resource_path for the
 * one that is chosen. Copies of the icon are created and removed between calls, so the same call
 * must give a new answer as the folder tree changes. The tests outside the fixture use the real
 * source tree and images written on the spot.
 */
#include "resources.h"

#include "window_test_support.h"

#include <QFileInfo>
#include <QImage>

using test_support::TempFolder;

namespace {

const QString ICON = QStringLiteral("assets/app_icon.png");

// A fake macOS bundle, an installed data folder, a source tree and a working
// folder, all inside one temporary folder.
class ResourceLookup : public ::testing::Test {
protected:
    TempFolder temp;
    ResourceLocations where;

    // No icon is placed here, so a test starts with every candidate absent and creates just the
    // copies it needs.
    void SetUp() override
    {
        where.executable = temp.file(QStringLiteral("Tavimor.app/Contents/MacOS/tavimorzip"));
        where.bundle_lookup = true;
        where.unpack_folder = temp.folder(QStringLiteral("Tavimor.app/Contents/share/tavimorzip"));
        where.main_unit = temp.file(QStringLiteral("src/window/main.cpp"));
        where.working_folder = temp.folder(QStringLiteral("cwd"));
    }
};

TEST_F(ResourceLookup, CandidatesComeInGroupOrder)
{
    const QString app = temp.path(QStringLiteral("Tavimor.app/Contents"));
    // Contents/Resources stands here twice: first as the bundle's own folder, then as the one
    // beside the data folder's parent. Duplicates stay in the list. The src entry comes from
    // main_unit, two levels above main.cpp.
    const QStringList expected = {
        app + QStringLiteral("/Resources/assets/app_icon.png"),
        app + QStringLiteral("/share/tavimorzip/assets/app_icon.png"),
        app + QStringLiteral("/share/Resources/assets/app_icon.png"),
        app + QStringLiteral("/Resources/assets/app_icon.png"),
        temp.path(QStringLiteral("src/assets/app_icon.png")),
        temp.path(QStringLiteral("cwd/assets/app_icon.png")),
    };
    EXPECT_EQ(resource_candidates(ICON, where), expected);
}

TEST_F(ResourceLookup, FirstExistingCandidateWinsElseTheFirstCandidate)
{
    // This is only a path for now, while the next two lines really create their files.
    const QString bundle_copy = temp.path(QStringLiteral("Tavimor.app/Contents/Resources/") + ICON);
    const QString source_copy = temp.file(QStringLiteral("src/") + ICON);
    const QString working_copy = temp.file(QStringLiteral("cwd/") + ICON);

    // Nothing in the bundle or the data folder: the source tree's copy, not the working folder's.
    EXPECT_EQ(resource_path(ICON, where), source_copy);
    // The source and working copies still exist, so only the order can make the bundle's copy win.
    temp.file(QStringLiteral("Tavimor.app/Contents/Resources/") + ICON);
    EXPECT_EQ(resource_path(ICON, where), bundle_copy);

    std::filesystem::remove(test_support::fs_path(bundle_copy));
    std::filesystem::remove(test_support::fs_path(source_copy));
    EXPECT_EQ(resource_path(ICON, where), working_copy);

    // With the last copy gone, the result is the first candidate, a path to a file that does not
    // exist, rather than an empty string.
    std::filesystem::remove(test_support::fs_path(working_copy));
    EXPECT_EQ(resource_path(ICON, where), bundle_copy);
}

TEST_F(ResourceLookup, DataFolderCandidatesInTheirOrder)
{
    where.bundle_lookup = false;
    // Copies are added from the lowest rank to the highest, so each new one must take over while
    // the earlier ones are still there.
    const QString grandparent_copy = temp.file(QStringLiteral("Tavimor.app/Contents/Resources/") + ICON);
    EXPECT_EQ(resource_path(ICON, where), grandparent_copy);
    const QString parent_copy = temp.file(QStringLiteral("Tavimor.app/Contents/share/Resources/") + ICON);
    EXPECT_EQ(resource_path(ICON, where), parent_copy);
    const QString own_copy = temp.file(QStringLiteral("Tavimor.app/Contents/share/tavimorzip/") + ICON);
    EXPECT_EQ(resource_path(ICON, where), own_copy);
}

TEST_F(ResourceLookup, BundleNeedsExactlyMacOSInsideContents)
{
    where.unpack_folder.clear();
    // With no copy anywhere the result is the first candidate: the bundle's
    // Resources when there is a bundle, else the source tree.
    const struct {
        const char* executable;
        bool bundle_lookup;
        const char* first;
    } cases[] = {
        {"Tavimor.app/Contents/MacOS/tavimorzip", true, "Tavimor.app/Contents/Resources/"},
        {"Not There.app/Contents/MacOS/tavimorzip", true, "Not There.app/Contents/Resources/"},
        {"Tavimor.app/Contents/MacOS/tavimorzip", false, "src/"}, // not macOS
        {"Tavimor.app/Contents/macos/tavimorzip", true, "src/"},
        {"Tavimor.app/contents/MacOS/tavimorzip", true, "src/"},
        {"Tavimor.app/Other/MacOS/tavimorzip", true, "src/"},
        {"bin/tavimorzip", true, "src/"},
    };
    for (const auto& c : cases) {
        // The executable is only named, not created. The "Not There.app" row therefore shows that
        // a bundle is recognised from the path alone.
        SCOPED_TRACE(c.executable);
        where.executable = temp.path(QString::fromUtf8(c.executable));
        where.bundle_lookup = c.bundle_lookup;
        const bool bundle = QString::fromUtf8(c.first) != QLatin1String("src/");
        // The cleared unpack folder adds no candidates, so the source tree and the working folder
        // make 2, and a bundle adds its Resources for 3.
        EXPECT_EQ(resource_candidates(ICON, where).size(), bundle ? 3 : 2);
        EXPECT_EQ(resource_path(ICON, where), temp.path(QString::fromUtf8(c.first) + ICON));
    }
}

TEST(ResourcePaths, BuildTreeFindsTheRepositoryAssets)
{
    // The paths are compared as text, so symbolic links and ".." must be resolved first.
    const QString repository = QFileInfo(QStringLiteral(TAVIMOR_SOURCE_DIR)).canonicalFilePath();
    EXPECT_EQ(resource_path(ICON), repository + QStringLiteral("/assets/app_icon.png"));
    EXPECT_EQ(APP_ICON, repository + QStringLiteral("/assets/app_icon.png"));
    EXPECT_EQ(LOGO_ICON, repository + QStringLiteral("/assets/logo_mark.png"));
}

TEST(ScaledPixmap, KeepsTheAspectRatioAndRejectsNonImages)
{
    TempFolder temp;
    const QString wide = temp.path(QStringLiteral("wide.png"));
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(wide));
    const QString small = temp.path(QStringLiteral("small.png"));
    ASSERT_TRUE(image.scaled(20, 10).save(small));

    // 200x100 has to shrink by 0.24 to be 48 wide, which gives a height of 24.
    EXPECT_EQ(load_scaled_pixmap(wide, 48, 48).size(), QSize(48, 24));
    // 20x10 grows by 2.4 to the same 48x24.
    EXPECT_EQ(load_scaled_pixmap(small, 48, 48).size(), QSize(48, 24)); // scaled up
    // The .png ending does not help: the content cannot be decoded, and the result is a null
    // pixmap, just as for a missing file.
    EXPECT_TRUE(load_scaled_pixmap(temp.file(QStringLiteral("text.png"), "not an image"), 48, 48).isNull());
    EXPECT_TRUE(load_scaled_pixmap(temp.path(QStringLiteral("missing.png")), 48, 48).isNull());
}

} // namespace
