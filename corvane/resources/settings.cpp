// Placeholder until this module is written.
#include "resources/resources.h"

void RegisterSettingsResources(HINSTANCE) {}
