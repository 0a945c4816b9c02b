// Block devices of the EFI platform. The firmware's block I/O protocol is
// not used yet, so there is no device to boot from: the boot sequence goes
// on to scan all partitions, finds none and gives up.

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
