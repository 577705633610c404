// What a screen reader says about the window's controls, and the order in
// which Tab goes through them. Changes nothing that is seen.
#pragma once

class QWidget;

// `window` holds the controls, found by their object names.
void describe_for_assistive_tools(QWidget& window);
