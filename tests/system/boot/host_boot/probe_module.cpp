// A boot module for the dry runs: a shared object linked at address 0, with
// text, data and a dynamic section, as the kernel's add-ons are.

extern "C" {

int gProbeModuleCalls = 1;
int* gProbeModuleCounter = &gProbeModuleCalls;

int
probe_module_entry()
{
	return ++*gProbeModuleCounter;
}

}
