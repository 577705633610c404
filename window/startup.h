// The application-wide settings that start-up applies before the window exists.
#pragma once

class QApplication;

// In this order: the "Fusion" style, the light palette, the application and
// organisation names, Qt's Korean translation, the window icon (when the file exists) and the style sheet.
void set_up_application(QApplication& app);
