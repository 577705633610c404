// The archive named on the command line, offered for unpacking at start.
#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

// The first argument after the program's name that names an existing regular
// file, tested as written (links followed, no tilde expansion); empty if none.
QString find_archive_argument(const QStringList& arguments);

// Queues the extract command for that file on a zero-delay timer, so it runs
// at the first turn of the event loop, after the window is shown.
void queue_archive_argument(MainWindow& window, const QStringList& arguments);

// An archive the system hands over while the program runs (on macOS, a file
// opened from Finder) takes the argument's way to the extract command; while a
// Job runs it waits for that Job to end instead of being dropped.
void open_archive_when_idle(MainWindow& window, const QString& path);
