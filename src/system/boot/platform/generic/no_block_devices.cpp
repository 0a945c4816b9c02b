// Block devices of a platform that offers none yet (the EFI platform until
// its own devices are built): the boot sequence then takes its
// no-boot-device path.

#include <boot/platform.h>


status_code
platform_add_boot_device(stage2_args* args, NodeList* devicesList)
{
	return STATUS_UNSUPPORTED;
}


status_code
platform_get_boot_partitions(stage2_args* args, Node* bootDevice,
	NodeList* partitions, PartitionList* bootPartitions)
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
