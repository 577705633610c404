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
