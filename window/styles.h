// The application's one style sheet: the light look of every widget.
#pragma once

// Installed once for the whole application, before the first widget exists.
extern const char APP_STYLE[];
