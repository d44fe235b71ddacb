// GBA cheats: the cheat list and the GameShark/Action Replay and CodeBreaker code decoders.
#pragma once

// Decodes one 16-hex-digit GameShark/Action Replay code (v3 selects the version-3 format) and adds it.
void cheatsAddGSACode(const char *code, const char *description, bool v3);
// Decodes one CodeBreaker code, "XXXXXXXX YYYY", and adds it.
void cheatsAddCBACode(const char *code, const char *description);
// Removes every GBA cheat; restore puts back the memory the cheats patched.
void cheatsDeleteAll(bool restore);
