// The paths named on the command line, taken in at start.
#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

// What the program was started to do; the file manager's actions start it
// with an option before the paths ("--extract-here", "--extract-to",
// "--compress"), an ordinary start has none.
enum class StartUpAction { open, extract_here, extract_to, compress };

// What the arguments after the program's name ask for, each tested as written
// (links followed, no tilde expansion): the first archive to open or unpack;
// the folders and other files, to pack (later archives too, and every path
// with --compress); the paths where nothing exists, to be told about; and
// the paths an unpacking action leaves alone, as it takes one archive.
struct StartUpArguments {
    StartUpAction action = StartUpAction::open;
    QString archive;
    QStringList to_pack;
    QStringList missing;
    QStringList left_alone;
};
StartUpArguments sort_start_up_arguments(const QStringList& arguments);

// At the first turn of the event loop, after the window is shown: a box for
// the missing paths (and one for those left alone), then what was asked: the
// rest into the list and the archive opened in the archive view; or the
// archive unpacked next to itself, or into a folder asked for; or the paths
// listed and packed, starting with the save dialog.
void queue_start_up_arguments(MainWindow& window, const QStringList& arguments);

// An archive the system hands over while the program runs (on macOS, a file
// opened from Finder) takes the argument's way to the archive view; while a
// Task runs it waits for that Task to end instead of being dropped.
void open_archive_when_idle(MainWindow& window, const QString& path);
