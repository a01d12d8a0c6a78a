#include "resources/resources.h"

void RegisterResources(HINSTANCE instance) {
    RegisterPanelResources(instance);
    RegisterOutgoingResources(instance);
    RegisterSettingsResources(instance);
    RegisterFindResources(instance);
}
