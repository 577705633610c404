// The paths named on the command line, taken in at start.
#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

// What the arguments after the program's name ask for, each tested as written
// (links followed, no tilde expansion): the first archive to open; the
// folders and other files, to pack (later archives too); and the paths where
// nothing exists, to be told about.
struct StartUpArguments {
    QString archive;
    QStringList to_pack;
    QStringList missing;
};
StartUpArguments sort_start_up_arguments(const QStringList& arguments);

// At the first turn of the event loop, after the window is shown: a box for
// the missing paths, the rest into the list, then the archive opened in the
// archive view.
void queue_start_up_arguments(MainWindow& window, const QStringList& arguments);

// An archive the system hands over while the program runs (on macOS, a file
// opened from Finder) takes the argument's way to the archive view; while a
// Task runs it waits for that Task to end instead of being dropped.
void open_archive_when_idle(MainWindow& window, const QString& path);
