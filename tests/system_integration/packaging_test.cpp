// What the packages tell the desktop about the archives we open.
#include "system_integration/system_integration.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

namespace {

// The bundle's Info.plist as JSON, read by Python's plistlib so that the
// file is checked by a parser other than ours.
QJsonObject read_info_plist() {
    QProcess python;
    python.start(QStringLiteral(TAVIMOR_PYTHON),
                 {"-c",
                  "import json, plistlib, sys\n"
                  "with open(sys.argv[1], 'rb') as f: print(json.dumps(plistlib.load(f)))",
                  QStringLiteral(TAVIMOR_INFO_PLIST)});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// key -> value of the [Desktop Entry] group.
std::map<QString, QString> read_desktop_entry() {
    QFile file(QStringLiteral(TAVIMOR_DESKTOP_ENTRY));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<QString, QString> entry;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (!line.startsWith(u'#') && equals > 0)
            entry[line.left(equals)] = line.mid(equals + 1);
    }
    return entry;
}

const QString APP_ID = QStringLiteral("com.tavimor.TavimorZIP");

} // namespace

TEST(MacInfoPlist, DeclaresEveryArchiveExtensionAsAnAlternateViewer) {
    const QJsonObject plist = read_info_plist();
    ASSERT_FALSE(plist.isEmpty());
    EXPECT_EQ(plist["CFBundleIdentifier"].toString(), APP_ID);
    EXPECT_EQ(plist["CFBundleName"].toString(), "TavimorZIP");
    EXPECT_EQ(plist["CFBundleExecutable"].toString(), "tavimorzip");
    EXPECT_EQ(plist["CFBundleShortVersionString"].toString(), "1.1.0");
    EXPECT_EQ(plist["CFBundlePackageType"].toString(), "APPL");
    EXPECT_EQ(plist["CFBundleIconFile"].toString(), "app_icon");

    // The system's type for each extension Launch Services will see (it
    // looks at the last one only); none for the TAR-with-bzip2 short forms.
    const std::map<QString, QString> system_types = {
        {"zip", "public.zip-archive"},         {"jar", "com.sun.java-archive"},
        {"tar", "public.tar-archive"},         {"tgz", "org.gnu.gnu-zip-tar-archive"},
        {"gz", "org.gnu.gnu-zip-archive"},     {"bz2", "public.bzip2-archive"},
        {"tbz", ""},                           {"tbz2", ""},
    };
    std::map<QString, QJsonObject> by_extension;
    const QJsonArray types = plist["CFBundleDocumentTypes"].toArray();
    ASSERT_FALSE(types.isEmpty());
    for (const QJsonValue& value : types) {
        const QJsonObject type = value.toObject();
        EXPECT_EQ(type["CFBundleTypeRole"].toString(), "Viewer");
        EXPECT_EQ(type["LSHandlerRank"].toString(), "Alternate");
        EXPECT_FALSE(type["CFBundleTypeName"].toString().isEmpty());
        for (const QJsonValue& extension : type["CFBundleTypeExtensions"].toArray())
            by_extension[extension.toString()] = type;
    }
    for (const char* archive_extension : system_integration::ARCHIVE_EXTENSIONS) {
        const QString extension = QString::fromUtf8(archive_extension).section(u'.', -1);
        SCOPED_TRACE(archive_extension);
        ASSERT_TRUE(by_extension.contains(extension));
        const QJsonObject& type = by_extension[extension];
        const QString system_type = system_types.at(extension);
        const QJsonArray content_types = type["LSItemContentTypes"].toArray();
        if (system_type.isEmpty())
            EXPECT_TRUE(content_types.isEmpty()); // would hide the extension list
        else
            EXPECT_TRUE(content_types.contains(system_type));
    }
}

TEST(DesktopEntry, StartsTheProgramWithTheArchiveAndNamesItsTypes) {
    auto entry = read_desktop_entry();
    EXPECT_EQ(QFileInfo(QStringLiteral(TAVIMOR_DESKTOP_ENTRY)).completeBaseName(), APP_ID);
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "TavimorZIP");
    EXPECT_EQ(entry["Exec"], "tavimorzip %f");
    EXPECT_EQ(entry["Icon"], APP_ID);
    const QStringList mime_types = entry["MimeType"].split(u';', Qt::SkipEmptyParts);
    for (const char* type :
         {"application/zip", "application/java-archive", "application/x-tar",
          "application/x-compressed-tar", "application/x-bzip-compressed-tar",
          "application/x-bzip2-compressed-tar", "application/x-xz-compressed-tar"}) {
        EXPECT_TRUE(mime_types.contains(QString::fromUtf8(type))) << type;
    }
}
