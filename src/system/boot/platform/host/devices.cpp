// Block devices of the host platform. Disk images become devices together
// with the partition scanner; until then there is no boot device.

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
