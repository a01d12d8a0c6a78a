// Every module's templates, registered with the layer at start.
#include "outgoing/outgoing.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "shell/find.h"
#include "shell/globals.h"

void RegisterResources(HINSTANCE instance) {
    RegisterPanelResources(instance);
    RegisterOutgoingResources(instance);
    RegisterSettingsResources(instance);
    RegisterFindResources(instance);
}
