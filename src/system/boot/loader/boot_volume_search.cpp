// Finding the boot volume on the firmware's boot device, and mounting every
// other volume when the user is to choose one.

#include <boot/boot_volume.h>

#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>

// the device the boot volume was found on; its partitions are scanned
static Node* sBootDevice = NULL;
// The devices searched for the boot volume run from the head of
// gBootDevices to this one. Their partitions are known; scanning them
// again would mount their volumes a second time.
static Node* sLastSearchedDevice = NULL;


static void
forget_partition(boot::Partition* partition)
{
	gPartitions.Remove(partition);
	delete partition;
}


// Mounts the candidates in order and takes the first that is a system
// volume. Those that do not mount are dropped; those that mount but are
// not bootable stay mounted for the menu.
static bool
select_boot_partition(Node* device, const PartitionList& candidates,
	BootVolume& bootVolume)
{
	for (int32 i = 0; i < candidates.Count(); i++) {
		boot::Partition* partition = candidates.ItemAt(i);
		Directory* root;
		if (partition->Mount(&root, true) != STATUS_OK) {
			dprintf("NT get_boot_file_system: %p does not contain an "
				"interesting file system, skipping\n", partition);
			forget_partition(partition);
			continue;
		}

		dprintf("NT get_boot_file_system: %p init boot volume\n", partition);
		status_code status = bootVolume.SetTo(root);
		root->Release();
		if (status != STATUS_OK) {
			dprintf("NT get_boot_file_system: %p is not bootable, skipping\n",
				partition);
			continue;
		}

		dprintf("NT get_boot_file_system: partition %p looks right, "
			"selecting device %p\n", partition, device);
		return true;
	}
	return false;
}


status_code
get_boot_file_system(stage2_args* args, BootVolume& bootVolume)
{
	status_code status = platform_add_boot_device(args, &gBootDevices);
	if (status < STATUS_OK)
		return status;

	for (Node* device = gBootDevices.Head(); device != NULL;
			device = gBootDevices.GetNext(device)) {
		sLastSearchedDevice = device;
		if (add_partitions_for(device, false, true) < STATUS_OK)
			continue;
		PartitionList candidates;
		if (platform_get_boot_partitions(args, device, &gPartitions,
				&candidates) < STATUS_OK) {
			continue;
		}
		if (select_boot_partition(device, candidates, bootVolume)) {
			sBootDevice = device;
			return STATUS_OK;
		}
	}

	dprintf("NT get_boot_file_system: nothing to see here, move on\n");
	return STATUS_ERROR;
}


status_code
mount_file_systems(stage2_args* args)
{
	// the walk also visits the partitions a scan appends
	Node* next;
	for (Node* node = gPartitions.Head(); node != NULL; node = next) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition->IsFileSystem()) {
			dprintf("NT mount_file_systems: %p is already known to have a "
				"fs\n", partition);
			next = gPartitions.GetNext(node);
			continue;
		}
		status_code status = partition->Scan(true, false);
		next = gPartitions.GetNext(node);
		if (status != STATUS_OK && !partition->IsFileSystem()) {
			dprintf("NT mount_file_systems: %p does not have a fs\n",
				partition);
			forget_partition(partition);
		}
	}

	status_code status = platform_add_block_devices(args, &gBootDevices);
	if (status < STATUS_OK) {
		dprintf("NT mount_file_systems: no block devices\n");
		return status;
	}

	bool searched = sLastSearchedDevice != NULL;
	for (Node* device = gBootDevices.Head(); device != NULL;
			device = gBootDevices.GetNext(device)) {
		if (searched) {
			if (device == sBootDevice) {
				dprintf("NT mount_file_systems: %p is the boot device, "
					"already scanned\n", device);
			} else {
				dprintf("NT mount_file_systems: %p was searched for the boot "
					"volume, already scanned\n", device);
			}
			searched = device != sLastSearchedDevice;
			continue;
		}
		add_partitions_for(device, true, false);
	}

	if (gPartitions.IsEmpty()) {
		dprintf("NT mount_file_systems: no partitions\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	return STATUS_OK;
}
