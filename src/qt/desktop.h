// Small desktop services the window uses: sound, attention, opening a file.
#pragma once

#include <QString>

class QWidget;

namespace qv {

// The system's question sound.
void PlayQuestionSound();

// Flashes the window's taskbar entry about 30 times 700 ms apart, stopping as
// soon as the window is active.
void FlashWindow(QWidget* window);

// Opens a file with the program the desktop associates with it.
void OpenWithAssociatedProgram(const QString& path);

}  // namespace qv
