// What the packages tell the desktop about the archives we open.
#include "zip_service.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The bundle's Info.plist as JSON, read by Python's plistlib so that the
// file is checked by a parser other than ours.
QJsonObject read_info_plist()
{
    // The assertions in here are EXPECT, not ASSERT, because a fatal assertion can only return
    // from a void function. After a failed run the caller still gets an object, an empty one.
    QProcess python;
    // Python's json.dumps escapes non-ASCII characters by default, so Korean names survive
    // whatever encoding the child's standard output has. The path goes in as its own argument with
    // no shell between, so spaces in it need no quoting; with -c it arrives as sys.argv[1].
    python.start(QStringLiteral(TAVIMOR_PYTHON),
                 {"-c",
                  "import json, plistlib, sys\n"
                  "with open(sys.argv[1], 'rb') as f: print(json.dumps(plistlib.load(f)))",
                  QStringLiteral(TAVIMOR_INFO_PLIST)});
    // Returns false when Python could not be started as well as when 30 seconds run out. The exit
    // code and the output are only complete after this wait.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Output that is not JSON gives a null document, and object() of that is empty, so a broken
    // read looks like a plist with no keys.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// key -> value of one group of the desktop entry, [Desktop Entry] unless named.
std::map<QString, QString> read_desktop_entry(const QString& group = QStringLiteral("Desktop Entry"))
{
    // The file is split at line feeds alone and nothing is trimmed. A carriage return left at the
    // end of a header line would stop it from matching and leave the map empty.
    QFile file(QStringLiteral(TAVIMOR_DESKTOP_ENTRY));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<QString, QString> entry;
    QString current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // "[Desktop Entry]" has 15 characters, so mid(1, 13) leaves "Desktop Entry". The lines
        // that follow belong to this group until the next header.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        // Only the first equals sign divides, so a value may contain more of them. Lines without
        // one (-1) and lines with an empty key (0) are dropped. A translated key keeps its suffix,
        // as in "Comment[ko]", and a key given twice keeps the last value.
        const qsizetype equals = line.indexOf(u'=');
        if (current == group && !line.startsWith(u'#') && equals > 0)
            entry[line.left(equals)] = line.mid(equals + 1);
    }
    return entry;
}

// Ties the packages together: the bundle identifier, the desktop entry's file name and icon, and
// the metainfo's id and launchable are all compared with this one value.
const QString APP_ID = QStringLiteral("com.tavimor.TavimorZIP");

} // namespace

// Works in two passes: it first indexes the plist's document types by extension, then looks up
// each extension the engine opens in that index. An extension declared only in the plist is not
// reported here.
TEST(MacInfoPlist, DeclaresEveryArchiveExtensionAsAnAlternateViewer)
{
    const QJsonObject plist = read_info_plist();
    // Stops at once when the plist could not be read, since each comparison below would otherwise
    // fail on an empty object and bury the cause.
    ASSERT_FALSE(plist.isEmpty());
    EXPECT_EQ(plist["CFBundleIdentifier"].toString(), APP_ID);
    EXPECT_EQ(plist["CFBundleName"].toString(), "TavimorZIP");
    EXPECT_EQ(plist["CFBundleExecutable"].toString(), "tavimorzip");
    EXPECT_EQ(plist["CFBundleShortVersionString"].toString(), QStringLiteral(TAVIMOR_VERSION));
    EXPECT_EQ(plist["CFBundlePackageType"].toString(), "APPL");
    EXPECT_EQ(plist["CFBundleIconFile"].toString(), "app_icon");

    // The system's type for each extension Launch Services will see (it
    // looks at the last one only); none for the TAR-with-bzip2 short forms.
    const std::map<QString, QString> system_types = {
        {"zip", "public.zip-archive"},
        {"jar", "com.sun.java-archive"},
        {"tar", "public.tar-archive"},
        {"tgz", "org.gnu.gnu-zip-tar-archive"},
        {"gz", "org.gnu.gnu-zip-archive"},
        {"bz2", "public.bzip2-archive"},
        {"tbz", ""},
        {"tbz2", ""},
        {"xz", "org.tukaani.xz-archive"},
        {"txz", ""},
        {"zst", ""},
        {"tzst", ""},
        {"7z", "org.7-zip.7-zip-archive"},
        {"rar", "com.rarlab.rar-archive"},
        {"lzh", ""},
        {"lha", ""},
        {"cab", ""},
        {"iso", "public.iso-image"},
        {"cpio", "public.cpio-archive"},
        {"xar", "com.apple.xar-archive"},
        {"alz", ""},
        {"egg", ""},
        {"lzma", "org.tukaani.lzma-archive"},
        {"lz4", ""},
    };
    std::map<QString, QJsonObject> by_extension;
    const QJsonArray types = plist["CFBundleDocumentTypes"].toArray();
    ASSERT_FALSE(types.isEmpty());
    // If two document types claim one extension, the later one replaces the earlier in the index,
    // and only that one is checked against the table above.
    for (const QJsonValue& value : types) {
        const QJsonObject type = value.toObject();
        // Viewer says the program reads such files without editing them, and Alternate ranks it as
        // a secondary choice behind a type's owner.
        EXPECT_EQ(type["CFBundleTypeRole"].toString(), "Viewer");
        EXPECT_EQ(type["LSHandlerRank"].toString(), "Alternate");
        EXPECT_FALSE(type["CFBundleTypeName"].toString().isEmpty());
        for (const QJsonValue& extension : type["CFBundleTypeExtensions"].toArray())
            by_extension[extension.toString()] = type;
    }
    for (std::string_view archive_extension : zip_service::OPEN_ARCHIVE_EXTENSIONS) {
        // Keeps what follows the last dot: ".tar.gz" becomes "gz" and ".zip" becomes "zip".
        // Several archive extensions can therefore lead to the same entry.
        const QString extension = QString::fromUtf8(archive_extension).section(u'.', -1);
        SCOPED_TRACE(archive_extension);
        // Must come before the lookup below, because operator[] on the map would insert an empty
        // object for a missing extension.
        ASSERT_TRUE(by_extension.contains(extension));
        const QJsonObject& type = by_extension[extension];
        // at() throws for an extension that has no row in the table, which fails the test. An
        // extension new to the engine needs a row here, with an empty string if the system has no
        // type for it.
        const QString system_type = system_types.at(extension);
        const QJsonArray content_types = type["LSItemContentTypes"].toArray();
        // Only membership is asked for, because kinds grouped under one document type can bring
        // further system types into the same list.
        if (system_type.isEmpty())
            EXPECT_TRUE(content_types.isEmpty()); // would hide the extension list
        else
            EXPECT_TRUE(content_types.contains(system_type));
    }
}

TEST(DesktopEntry, StartsTheProgramWithTheArchiveAndNamesItsTypes)
{
    // Not const, as operator[] needs a mutable map. A key absent from the file reads as an empty
    // string and so fails its comparison.
    auto entry = read_desktop_entry();
    // completeBaseName() removes only the last suffix, so "com.tavimor.TavimorZIP.desktop" gives
    // the whole id; baseName() would stop at the first dot and give "com".
    EXPECT_EQ(QFileInfo(QStringLiteral(TAVIMOR_DESKTOP_ENTRY)).completeBaseName(), APP_ID);
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "TavimorZIP");
    EXPECT_EQ(entry["Exec"], "tavimorzip %f");
    EXPECT_EQ(entry["Icon"], APP_ID);
    // Lists in a desktop entry usually end in a semicolon, which would otherwise add an empty last
    // item.
    const QStringList mime_types = entry["MimeType"].split(u';', Qt::SkipEmptyParts);
    // Seven types written out by hand, so they hold even if the engine's table changes. Further
    // types are allowed here; the comparison with the table checks the exact list.
    for (const char* type : {"application/zip", "application/java-archive", "application/x-tar",
                             "application/x-compressed-tar", "application/x-bzip-compressed-tar",
                             "application/x-bzip2-compressed-tar", "application/x-xz-compressed-tar"}) {
        EXPECT_TRUE(mime_types.contains(QString::fromUtf8(type))) << type;
    }
}

// The right-click actions start the program with the options it reads for them.
TEST(DesktopEntry, OffersTheFileManagersActionsWithTheirOptions)
{
    // Comparing string lists also compares their order, so the actions must be listed in this
    // sequence.
    EXPECT_EQ(read_desktop_entry()["Actions"].split(u';', Qt::SkipEmptyParts),
              QStringList({"extract-here", "extract-to", "compress"}));
    // %f stands for a single file and %F for a list of them: extracting takes one archive, while
    // compressing takes the whole selection.
    const struct {
        QString id;
        QString name;
        QString exec;
    } actions[] = {
        {"extract-here", QStringLiteral("여기에 풀기"), "tavimorzip --extract-here %f"},
        {"extract-to", QStringLiteral("폴더에 풀기…"), "tavimorzip --extract-to %f"},
        {"compress", QStringLiteral("압축하기"), "tavimorzip --compress %F"},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.id.toStdString());
        // The id completes the group's name, as in "Desktop Action compress". If the file has no
        // such group the map is empty and both comparisons below fail.
        auto group = read_desktop_entry(QStringLiteral("Desktop Action ") + action.id);
        EXPECT_EQ(group["Name"], action.name);
        EXPECT_EQ(group["Exec"], action.exec);
    }
}

// The declarations are made from the engine's table while configuring; a
// kind added, renamed or regrouped there must show here without a hand edit.
TEST(PackageDeclarations, MatchTheTableOfArchiveKinds)
{
    // Collects the types in the order in which the table first mentions them; the desktop entry
    // has to follow that same order.
    QStringList table_mime_types;
    std::map<QString, std::pair<QStringList, QStringList>>
        table_documents; // name -> extensions, system types
    for (const zip_service::ArchiveKind& kind : zip_service::ARCHIVE_KINDS) {
        // Empty slots in a kind's list are passed over, and a type shared by several kinds is kept
        // once.
        for (std::string_view type : kind.mime_types)
            if (!type.empty() && !table_mime_types.contains(QString::fromUtf8(type)))
                table_mime_types.append(QString::fromUtf8(type));
        // Placed after the MIME loop on purpose: a kind without an extension or a document type
        // still adds its MIME types, but no document to the plist.
        if (kind.extension.empty() || kind.document_type.empty()) continue;
        // The references point into the map, whose operator[] creates the pair for the first kind
        // of a document type. Later kinds of that type add to the same two lists.
        auto& [extensions, system_types] =
            table_documents[QString::fromUtf8(kind.document_type) + QStringLiteral(" 압축 파일")];
        // Kinds sharing a document type and a last extension (".tar.gz" and
        // ".gz") list it once.
        const QString extension = QString::fromUtf8(kind.extension).section(u'.', -1);
        if (!extensions.contains(extension)) extensions.append(extension);
        for (std::string_view type : kind.system_types)
            if (!type.empty() && !system_types.contains(QString::fromUtf8(type)))
                system_types.append(QString::fromUtf8(type));
    }
    EXPECT_EQ(read_desktop_entry()["MimeType"].split(u';', Qt::SkipEmptyParts), table_mime_types);

    std::map<QString, std::pair<QStringList, QStringList>> plist_documents;
    for (const QJsonValue& value : read_info_plist()["CFBundleDocumentTypes"].toArray()) {
        const QJsonObject type = value.toObject();
        // Read without removing duplicates, so an extension listed twice in the plist makes the
        // comparison fail.
        auto& [extensions, system_types] = plist_documents[type["CFBundleTypeName"].toString()];
        for (const QJsonValue& extension : type["CFBundleTypeExtensions"].toArray())
            extensions.append(extension.toString());
        for (const QJsonValue& system_type : type["LSItemContentTypes"].toArray())
            system_types.append(system_type.toString());
    }
    // The maps sort by name, so the order of the documents in the plist is free, but the order of
    // extensions and system types within each document must follow the table.
    EXPECT_EQ(plist_documents, table_documents);
}

namespace {

// An XML file as JSON through Python's ElementTree: {"tag", "attrib",
// "text", "children"} with namespaces of xml:lang written as "lang".
QJsonObject read_xml(const QString& path)
{
    QProcess python;
    // ElementTree writes a namespaced attribute as "{uri}lang", and the split at the brace leaves
    // "lang"; a plain "type" passes unchanged. "text" holds only what stands before an element's
    // first child, so text after a nested element is lost.
    python.start(QStringLiteral(TAVIMOR_PYTHON),
                 {"-c",
                  "import json, sys, xml.etree.ElementTree as ET\n"
                  "def walk(e):\n"
                  "    a = {k.split('}')[-1]: v for k, v in e.attrib.items()}\n"
                  "    return {'tag': e.tag, 'attrib': a, 'text': (e.text or '').strip(),"
                  " 'children': [walk(c) for c in e]}\n"
                  "print(json.dumps(walk(ET.parse(sys.argv[1]).getroot())))",
                  path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

std::vector<QJsonObject> children(const QJsonObject& element, const QString& tag)
{
    // Looks at direct children only and keeps document order. An element without matches, or an
    // empty object, gives an empty vector, so callers check the size before taking [0] where a
    // missing element should be reported.
    std::vector<QJsonObject> found;
    for (const QJsonValue& child : element["children"].toArray())
        if (child.toObject()["tag"].toString() == tag) found.push_back(child.toObject());
    return found;
}

// The text of the child `tag` in language `lang` (empty: the untranslated one).
QString text_in(const QJsonObject& element, const QString& tag, const QString& lang)
{
    // An element with no lang attribute reads as an empty string, which is how an empty `lang`
    // finds the untranslated text. The first match wins, and a missing child gives the same result
    // as an empty one.
    for (const QJsonObject& child : children(element, tag))
        if (child["attrib"].toObject()["lang"].toString() == lang) return child["text"].toString();
    return {};
}

} // namespace

TEST(AppStreamMetainfo, DescribesTheProgramInKoreanAndEnglishWithTheProjectVersion)
{
    const QJsonObject component = read_xml(QStringLiteral(TAVIMOR_METAINFO));
    ASSERT_EQ(component["tag"].toString(), "component");
    EXPECT_EQ(component["attrib"].toObject()["type"].toString(), "desktop-application");
    EXPECT_EQ(text_in(component, "id", ""), APP_ID);
    EXPECT_EQ(text_in(component, "name", ""), "TavimorZIP");
    EXPECT_EQ(text_in(component, "name", "ko"), "TavimorZIP");
    EXPECT_FALSE(text_in(component, "summary", "").isEmpty());
    // The Korean summary is the desktop entry's comment.
    EXPECT_EQ(text_in(component, "summary", "ko"), read_desktop_entry()["Comment[ko]"]);
    EXPECT_EQ(text_in(component, "launchable", ""), APP_ID + ".desktop");
    ASSERT_EQ(children(component, "content_rating").size(), 1u);
    ASSERT_EQ(children(component, "description").size(), 1u);
    // Paragraphs are counted across languages, since their lang attribute is not looked at.
    EXPECT_GE(children(children(component, "description")[0], "p").size(), 2u);

    const auto screenshots = children(component, "screenshots");
    ASSERT_EQ(screenshots.size(), 1u);
    const auto images = children(children(screenshots[0], "screenshot")[0], "image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0]["text"].toString().startsWith("https://"));

    const auto releases = children(component, "releases");
    ASSERT_EQ(releases.size(), 1u);
    // Only the first release is compared, so the entry for the current version has to lead the
    // list.
    EXPECT_EQ(children(releases[0], "release")[0]["attrib"].toObject()["version"].toString(),
              QStringLiteral(TAVIMOR_VERSION));

    // The same MIME types as the desktop entry, no more, no fewer.
    QStringList provided;
    // Both lists are sorted before comparing because their order may differ between the two files.
    // Duplicates are kept and would show as a difference.
    for (const QJsonObject& type : children(children(component, "provides")[0], "mediatype"))
        provided.append(type["text"].toString());
    QStringList declared = read_desktop_entry()["MimeType"].split(u';', Qt::SkipEmptyParts);
    provided.sort();
    declared.sort();
    EXPECT_EQ(provided, declared);
}

TEST(MacBundle, ResourcesHoldThePicturesAndTheIconThePlistNames)
{
    const QString resources = QStringLiteral(TAVIMOR_BUNDLE_RESOURCES);
    for (const char* picture : {"assets/app_icon.png", "assets/logo_mark.png"}) {
        QFile copy(resources + u'/' + QString::fromUtf8(picture));
        QFile original(QStringLiteral(TAVIMOR_SOURCE_DIR "/") + QString::fromUtf8(picture));
        // Both files must open before the comparison: two unopened files would each read as empty
        // and count as equal.
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << picture;
        ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << picture;
        EXPECT_EQ(copy.readAll(), original.readAll()) << picture;
    }
    const QString icon_name = read_info_plist()["CFBundleIconFile"].toString();
    ASSERT_FALSE(icon_name.isEmpty());
    QFile icns(resources + u'/' + icon_name + QStringLiteral(".icns"));
    ASSERT_TRUE(icns.open(QIODevice::ReadOnly)) << icns.fileName().toStdString();
    const QByteArray data = icns.readAll();

    // The container: "icns", its whole length, then (type, length, data)
    // elements that fill it exactly.
    auto be32 = [&](qsizetype at) {
        return (quint32(quint8(data[at])) << 24) | (quint32(quint8(data[at + 1])) << 16) |
               (quint32(quint8(data[at + 2])) << 8) | quint32(quint8(data[at + 3]));
    };
    // Makes the eight header bytes certain, so that the length at offset 4 can be read.
    ASSERT_GE(data.size(), 8);
    EXPECT_EQ(data.left(4), QByteArray("icns"));
    EXPECT_EQ(be32(4), quint32(data.size()));
    QStringList types;
    qsizetype at = 8;
    // The condition leaves room for an element's type and length. The length counts those eight
    // bytes too, so an element with 100 bytes of data has length 108 and moves `at` from 8 to 116.
    while (at + 8 <= data.size()) {
        types.append(QString::fromLatin1(data.mid(at, 4)));
        const quint32 length = be32(at + 4);
        // A length of zero would keep the loop on the same element without end, and anything below
        // eight cannot cover the element's own header.
        ASSERT_GE(length, 8u);
        at += length;
    }
    // Fails when the last element claims more bytes than the file has, and when fewer than eight
    // stray bytes are left over.
    EXPECT_EQ(at, data.size());
    // 512 and 256 pixels (PNG inside) down to 16 pixels, as Finder and the Dock want.
    for (const char* type : {"ic09", "ic08", "it32", "il32", "is32"})
        EXPECT_TRUE(types.contains(QString::fromLatin1(type)))
            << type << ": " << types.join(u',').toStdString();

    // Qt's Korean texts, where start-up looks for them inside a bundle.
    if (QStringLiteral(TAVIMOR_QTBASE_KO).isEmpty()) GTEST_SKIP() << "this build found no qtbase_ko.qm";
    // The size of a file that does not exist is 0, so one check covers both a missing and an empty
    // translation.
    EXPECT_TRUE(QFileInfo(resources + QStringLiteral("/translations/qtbase_ko.qm")).size() > 0);
}
