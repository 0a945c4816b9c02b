// Block devices while neither platform offers any: the boot sequence then
// takes its no-boot-device path. Each platform gets its own devices with the
// partition scanner.

#include <boot/platform.h>


status_code
platform_add_boot_device(stage2_args* args, NodeList* devicesList)
{
	return STATUS_UNSUPPORTED;
}


status_code
platform_get_boot_partitions(stage2_args* args, Node* bootDevice,
	NodeList* partitions, NodeList* bootPartitions)
{
	return STATUS_UNSUPPORTED;
}


status_code
platform_add_block_devices(stage2_args* args, NodeList* devicesList)
{
	return STATUS_UNSUPPORTED;
}


status_code
platform_register_boot_device(Node* device)
{
	return STATUS_UNSUPPORTED;
}
