#pragma once

#include <string>

// The Linux virtual card (velunar-vcard) cannot be started from inside wine, so scripts/test-windows.sh
// reads this program's output and acts on these lines: "@vcard insert KIND [OPTIONS]" starts a card
// (ending any card still running), "@vcard remove" ends it, which closes its connection as a card
// pulled out. The script sets VELUNAR_TEST_VCARD_CONTROL=1 while it listens.

// False when nobody acts on the requests (the program run on its own).
bool VcardControlled();
void VcardInsert(const std::string& kind, const std::string& options = {});
void VcardRemove();
