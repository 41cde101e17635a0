/* Resource ids of dervalon.exe, shared by the resource script and the shell. */
#pragma once

/* The application icon: the windows' default icon and the tray image. */
#define DERVALON_APP_ICON 1
