#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"

// The exchange and text instances are not built yet: their nodes make none.
Ptr<DlgNodeInstance> DlgNodeExchange::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeText::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
