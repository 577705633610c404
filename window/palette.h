// The fixed light palette that keeps dark text on white in a dark system theme.
#pragma once

class QApplication;

// Builds the light palette and installs it as the application palette.
void apply_light_palette(QApplication& app);
