#pragma once

// Sets up the application as the programs' windows run it: Qt's own texts (dialog buttons,
// the file dialog) in Japanese like the windows'. It sets no display name, which the
// window system would add to every window's title, the error box's too.
void PrepareApplication();
