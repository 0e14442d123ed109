// cirrolacine: the video player the desktop client starts (no arguments) and
// drives over its channel.
#include "player_app.h"

int main() { return RunPlayer(); }
