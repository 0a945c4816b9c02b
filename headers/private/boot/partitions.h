#ifndef KELVO_BOOT_PARTITIONS_H
#define KELVO_BOOT_PARTITIONS_H

// Partitions of block devices, and the records through which partitioning
// and file-system modules plug into the scanner.

#include <new>

#include <boot/vfs.h>
#include <system/defs.h>

// partition_data::flags: the partition's content is a partition table
static const uint32 kPartitionIsPartitioningSystem = 0x4;

// What partitioning modules see of a partition. All fields start zeroed;
// name, type and parameters are heap strings (malloc/strdup) that the
// partition frees when it is deleted.
struct partition_data {
	int32 id;
	int64 offset;			// absolute on the device, also when nested
	int64 size;
	int64 content_size;
	uint32 block_size;
	uint32 physical_block_size;
	int32 child_count;
	int32 index;
	uint32 status;
	uint32 flags;
	int32 volume;
	void* mount_cookie;
	char* name;
	char* content_name;
	char* type;
	const char* content_type;	// not owned
	char* parameters;
	char* content_parameters;
	void* cookie;				// of the parent's partitioning module
	void* content_cookie;		// of the module that claimed the content
};

// std_ops operations
static const int32 kModuleInit = 1;
static const int32 kModuleUninit = 2;

struct module_info {
	const char* name;
	uint32 flags;
	status_code (*std_ops)(int32 op, ...);
};

// The descriptor handed to the hooks is opened on the partition itself, so
// positions are relative to the partition's start.
struct partition_module_info {
	module_info module;
	const char* short_name;
	const char* pretty_name;
	uint32 flags;

	float (*identify_partition)(int fd, partition_data* partition,
		void** cookie);
	status_code (*scan_partition)(int fd, partition_data* partition,
		void* cookie);
	void (*free_identify_partition_cookie)(partition_data* partition,
		void* cookie);
	void (*free_partition_cookie)(partition_data* partition);
	void (*free_partition_content_cookie)(partition_data* partition);
};

namespace boot {
	class Partition;
}

struct file_system_module_info {
	const char* module_name;
	const char* pretty_name;
	// may be null: the module is then only used by Partition::Mount()
	float (*identify_file_system)(boot::Partition* partition);
	// builds the volume and returns its root directory with a reference
	status_code (*get_file_system)(boot::Partition* partition,
		Directory** root);
};

// The modules the scanner probes, in this order.
extern partition_module_info gEFIPartitionModule;
extern partition_module_info gIntelPartitionMapModule;
extern partition_module_info gIntelExtendedPartitionModule;
extern file_system_module_info gBFSFileSystemModule;
extern file_system_module_info gFATFileSystemModule;
extern file_system_module_info gTarFileSystemModule;

namespace boot {

// One partition of a device; the whole device is the outermost partition.
// All partitions of a device share the device's descriptor (dup'ed).
class Partition : public Node, public partition_data {
public:
	Partition(int deviceFD);
	virtual ~Partition();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual int32 Type() const;
	virtual off_t Size() const;

	// the device node the partition is read from
	Node* Device() const;
	Partition* Parent() const { return fParent; }
	void SetParent(Partition* parent);
	Partition* AddChild();

	status_code Scan(bool mountFileSystems, bool isBootDevice = false);
	status_code Mount(Directory** root = NULL, bool isBootDevice = false);
	// The file-system module whose identification hook rates the partition
	// best, as a scan that mounts would choose it; null for none.
	file_system_module_info* IdentifyFileSystem();

	// Searches the list (gPartitions when null) and the children of its
	// partitions, depth first.
	static Partition* Lookup(int32 id, NodeList* list = NULL);

	// the children while the partition is being scanned
	const NodeList& Children() const { return fChildren; }
	bool IsFileSystem() const { return fIsFileSystem; }
	bool IsPartitioningSystem() const { return fIsPartitioningSystem; }
	const char* ModuleName() const { return fModuleName; }

private:
	// What the scan of one device may still add, kept on its whole-device
	// partition, and what it left out.
	struct ScanLimits {
		int32 mapsLeft;
		int32 partitionsLeft;
		int32 partitionsDropped;
		int32 partitionsNotSearched;
	};

	ssize_t _LengthAt(off_t pos, size_t length) const;
	status_code _Scan(bool mountFileSystems);
	Partition* _Outermost(int32* _depth = NULL);
	void _ResetLimits();
	void _LogLimits() const;
	bool _MaySearchForMap();
	bool _MayKeepChild(const Partition* child);
	void _IdentifyPartitioningSystem(partition_module_info** _bestModule,
		void** _bestCookie, float* _bestPriority);
	void _IdentifyFileSystem(file_system_module_info** _bestModule,
		float* _bestPriority);
	status_code _ScanPartitioningSystem(partition_module_info* module,
		void* cookie, bool mountFileSystems);
	status_code _Mount(file_system_module_info* module, Directory** root,
		status_code* _moduleStatus = NULL);
	status_code _MountUnidentified();
	void _LogNotMounted(const char* by, status_code status) const;

	int32 fFD;
	NodeList fChildren;
	Partition* fParent;
	bool fIsFileSystem;
	bool fIsPartitioningSystem;
	const char* fModuleName;
	ScanLimits fLimits;
};

}	// namespace boot

// Partitions gathered apart from gPartitions, such as the candidates for the
// boot volume: a node has a single list link, which gPartitions uses, so
// this list keeps its entries in an array of its own. It owns none of them.
class PartitionList {
public:
	PartitionList();
	~PartitionList();

	status_code Add(boot::Partition* partition);
	int32 Count() const { return fCount; }
	bool IsEmpty() const { return fCount == 0; }
	// null outside the list
	boot::Partition* ItemAt(int32 index) const;
	void MakeEmpty();

private:
	PartitionList(const PartitionList&) = delete;
	PartitionList& operator=(const PartitionList&) = delete;

	boot::Partition** fItems;
	int32 fCount;
	int32 fCapacity;
};

// The get_file_system hook of a file system whose Volume is built on the
// partition and checked with InitCheck(): a volume that fails the check is
// deleted; a mounted one stays for as long as the loader runs, since its
// nodes point to it.
template<typename Volume, auto RootOf>
status_code
mount_checked_volume(boot::Partition* partition, Directory** _root)
{
	Volume* volume = new(std::nothrow) Volume(partition);
	if (volume == NULL)
		return STATUS_NO_MEMORY;
	if (volume->InitCheck() != STATUS_OK) {
		delete volume;
		return STATUS_ERROR;
	}
	*_root = (volume->*RootOf)();
	return STATUS_OK;
}

// For the boot-volume code and the platform. The device's partition maps
// are read in blocks of the device's BlockSize().
status_code add_partitions_for(int fd, bool mountFileSystems,
	bool isBootDevice = false);
status_code add_partitions_for(Node* device, bool mountFileSystems,
	bool isBootDevice = false);

// For partitioning modules.
partition_data* create_child_partition(int32 parentID, int32 index,
	int64 offset, int64 size, int32 childID);
partition_data* get_child_partition(int32 id, int32 index);
partition_data* get_parent_partition(int32 id);
status_code user_memcpy(void* to, const void* from, size_t size);

// Makes the scanner probe other module tables (tests use fakes); null
// tables bring back the built-in ones.
void partitions_set_module_tables(partition_module_info* const* partitionModules,
	int32 partitionModuleCount,
	file_system_module_info* const* fileSystemModules,
	int32 fileSystemModuleCount);

#endif
