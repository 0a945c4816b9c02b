// The partition scanner: devices become trees of partitions through the
// partitioning modules, and partitions become volumes through the
// file-system modules.

#include <boot/partitions.h>

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/platform.h>
#include <util/KMessage.h>

// A file system that is not built into this loader leaves its entry null
// and is passed over; the hidden visibility resolves such an entry at link
// time.
extern file_system_module_info gBFSFileSystemModule
	__attribute__((weak, visibility("hidden")));
extern file_system_module_info gFATFileSystemModule
	__attribute__((weak, visibility("hidden")));
extern file_system_module_info gTarFileSystemModule
	__attribute__((weak, visibility("hidden")));

// The order settles ties: of two modules that report the same priority, the earlier one is used.
static partition_module_info* const sPartitionModules[] = {
	&gEFIPartitionModule,
	&gIntelPartitionMapModule,
	&gIntelExtendedPartitionModule,
};

// Mount() takes the first module in this order that succeeds, so the order matters there even
// without any priorities.
static file_system_module_info* const sFileSystemModules[] = {
	&gBFSFileSystemModule,
	&gFATFileSystemModule,
	&gTarFileSystemModule,
};

// Mount() compares this with module_name to find the one module allowed when the loader was booted
// from an image.
static const char* const kTarModuleName = "file_systems/tarfs/v1";

// Partition maps may lie in partitions, and a hostile disk nests them again
// in every partition, so what one device yields is bounded: maps are
// searched for only so deep and only so often, and the partitions beyond a
// number are dropped. The bounds hold per device, so that a disk that
// reaches them leaves the other disks' partitions alone.
static const int32 kMaxMapDepth = 8;
// Used up only by maps whose scan succeeded, the device's own map included.
static const int32 kMaxMapsPerDevice = 32;
static const int32 kMaxPartitionsPerDevice = 1024;

static const int32 kBuiltInPartitionModuleCount
	= sizeof(sPartitionModules) / sizeof(sPartitionModules[0]);
static const int32 kBuiltInFileSystemModuleCount
	= sizeof(sFileSystemModules) / sizeof(sFileSystemModules[0]);

// the tables probed
static partition_module_info* const* sPartitionModuleTable = sPartitionModules;
static int32 sPartitionModuleCount = kBuiltInPartitionModuleCount;
static file_system_module_info* const* sFileSystemModuleTable
	= sFileSystemModules;
static int32 sFileSystemModuleCount = kBuiltInFileSystemModuleCount;


// A null table selects the built-in one together with its count, whatever count was passed. The
// tables are not copied, so the caller's arrays must stay valid while partitions are scanned or
// mounted. A file-system entry may be null, but a partition module entry may not: it is
// dereferenced unchecked.
void
partitions_set_module_tables(partition_module_info* const* partitionModules,
	int32 partitionModuleCount,
	file_system_module_info* const* fileSystemModules,
	int32 fileSystemModuleCount)
{
	if (partitionModules == NULL) {
		partitionModules = sPartitionModules;
		partitionModuleCount = kBuiltInPartitionModuleCount;
	}
	if (fileSystemModules == NULL) {
		fileSystemModules = sFileSystemModules;
		fileSystemModuleCount = kBuiltInFileSystemModuleCount;
	}
	sPartitionModuleTable = partitionModules;
	sPartitionModuleCount = partitionModuleCount;
	sFileSystemModuleTable = fileSystemModules;
	sFileSystemModuleCount = fileSystemModuleCount;
}


// A missing or empty entry in the boot volume message counts as "no"; otherwise any first byte
// other than 0 means "yes".
static bool
booted_from_image()
{
	const void* data;
	int32 size;
	if (gBootVolume.FindData("booted from image", kBoolType, &data, &size)
			!= STATUS_OK || size < 1) {
		return false;
	}
	return *(const uint8*)data != 0;
}


static char
yes_no(bool value)
{
	return value ? 'Y' : 'N';
}


// Recurses into the children, printing each partition before the ones below it. The casts here and
// in find_partition() require that the lists hold nothing but boot::Partition objects.
static void
dump_partition_list(const NodeList* list)
{
	dprintf("NT Partition::Lookup, dumping list %p\n", list);
	for (Node* node = list->Head(); node != NULL; node = list->GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		const NodeList& children = partition->Children();
		dprintf("NT %d with %d children\n", (int)partition->id,
			(int)children.Count());
		if (!children.IsEmpty()) {
			dump_partition_list(&children);
			dprintf("NT    back to %p\n", list);
		}
	}
}


// Searches depth first, a partition before its children. A partition still being scanned hangs in
// its parent's child list, and this descent is what makes it reachable by id.
static boot::Partition*
find_partition(int32 id, const NodeList* list)
{
	for (Node* node = list->Head(); node != NULL; node = list->GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition->id == id)
			return partition;
		boot::Partition* child = find_partition(id, &partition->Children());
		if (child != NULL)
			return child;
	}
	return NULL;
}


namespace boot {

// Ids are handed out in order of construction and not reused when a partition is deleted.
static int32 sIdCounter = 0;


// The descriptor is duplicated, so each partition closes its own and the caller remains
// responsible for the one it passed in.
Partition::Partition(int deviceFD)
	:
	fFD(dup(deviceFD)),
	fParent(NULL),
	fIsFileSystem(false),
	fIsPartitioningSystem(false),
	fModuleName(NULL)
{
	// Zeroing the inherited data lets the destructor free strings that were never set.
	memset(static_cast<partition_data*>(this), 0, sizeof(partition_data));
	id = __atomic_fetch_add(&sIdCounter, 1, __ATOMIC_SEQ_CST);
	_ResetLimits();
	dprintf("%p Partition::Partition\n", this);
}


// Partitions that moved to gPartitions during a scan still point to their parent, so those links
// are cleared before this object goes away. A partition that is itself in gPartitions must be
// removed from the list first, as add_partitions_for() does.
Partition::~Partition()
{
	dprintf("%p Partition::~Partition\n", this);

	for (Node* node = gPartitions.Head(); node != NULL;
			node = gPartitions.GetNext(node)) {
		Partition* partition = static_cast<Partition*>(node);
		if (partition->fParent == this)
			partition->fParent = NULL;
	}

	// only a failed scan leaves children behind; nothing else reaches them
	while (Node* child = fChildren.RemoveHead())
		delete static_cast<Partition*>(child);

	// These strings are owned and must come from malloc(). The content_type is left alone, since
	// it points to the module's own pretty_name.
	free(name);
	free(content_name);
	free(type);
	free(parameters);
	free(content_parameters);
	close(fFD);
}


// Turns a position within the partition into one on the device and cuts the transfer at the
// partition's end. With offset 1048576 and size 4096, reading 512 bytes at 4000 reads 96 bytes at
// device position 1052576. The cookie is not used.
ssize_t
Partition::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	ssize_t length = _LengthAt(pos, bufferSize);
	if (length <= 0)
		return length;
	ssize_t result = read_pos(fFD, offset + pos, buffer, length);
	return result < 0 ? errno : result;
}


// Bounded like ReadAt(), so a write that crosses the end is shortened instead of reaching the next
// partition; callers must check the returned length.
ssize_t
Partition::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	ssize_t length = _LengthAt(pos, bufferSize);
	if (length <= 0)
		return length;
	ssize_t result = write_pos(fFD, offset + pos, buffer, length);
	return result < 0 ? errno : result;
}


int32
Partition::Type() const
{
	struct stat stat;
	if (fstat(fFD, &stat) < 0)
		return 0;
	return stat.st_mode;
}


// Asks the descriptor, not the size field. Children share the device's descriptor, so for them
// this is not the size of the partition; only add_partitions_for() uses it to set the size of a
// whole device.
off_t
Partition::Size() const
{
	struct stat stat;
	if (fstat(fFD, &stat) < 0)
		return 0;
	return stat.st_size;
}


// How much of a transfer of that length at pos lies within the partition.
ssize_t
Partition::_LengthAt(off_t pos, size_t length) const
{
	if (pos < 0)
		return STATUS_INVALID_ARGUMENT;
	if (pos >= size)
		return 0;
	// The checks above make the difference positive, so the unsigned comparison cannot wrap.
	return min_c((uint64)length, (uint64)(size - pos));
}


Node*
Partition::Device() const
{
	return get_node_from(fFD);
}


// Sets the link only; putting the partition into a child list is up to the caller.
void
Partition::SetParent(Partition* parent)
{
	dprintf("%p Partition::SetParent %p\n", this, parent);
	fParent = parent;
}


// The child reads through a duplicate of the same device descriptor, so its offset counts from the
// start of the device, not of this partition. Offset and size are still 0 on return and must be
// set by the caller. The per-device limits are applied later, in _MayKeepChild().
Partition*
Partition::AddChild()
{
	Partition* child = new(std::nothrow) Partition(fFD);
	if (child == NULL)
		return NULL;

	child->SetParent(this);
	child_count++;
	fChildren.Insert(child);
	dprintf("%p Partition::AddChild %p\n", this, child);
	return child;
}


// Without a list the search starts at gPartitions, so a device must be in there before its modules
// can refer to it by id.
Partition*
Partition::Lookup(int32 id, NodeList* list)
{
	if (list == NULL)
		list = &gPartitions;

	Partition* partition = find_partition(id, list);
	if (partition == NULL) {
		dprintf("NT Partition::Lookup didn't find %d in %p (global is %p).\n",
			(int)id, list, &gPartitions);
		dump_partition_list(list);
	}
	return partition;
}


status_code
Partition::Scan(bool mountFileSystems, bool isBootDevice)
{
	dprintf("%p Partition::Scan()\n", this);

	// When the loader came from an image, the boot device is not searched for partitions at all.
	if (isBootDevice && booted_from_image()) {
		dprintf("%p NT Partition::Scan() not booted from boot device, "
			"skipping\n", this);
		return STATUS_NO_SUCH_ENTRY;
	}

	// a partition without a parent is scanned as a device of its own
	if (fParent != NULL)
		return _Scan(mountFileSystems);
	// Partitions below this one charge their maps and children to these counters, so they are
	// reset once per device and not in _Scan().
	_ResetLimits();
	status_code status = _Scan(mountFileSystems);
	_LogLimits();
	return status;
}


// Lets the partitioning modules and the file-system modules bid for the partition and follows the
// higher priority. A map leads to scanning the children, a file system to mounting if that was
// asked for. The winning cookie is released on either path.
status_code
Partition::_Scan(bool mountFileSystems)
{
	// Starting at -1 lets a partitioning module win with priority 0, provided no file system
	// reports more than 0.
	partition_module_info* bestPartitionModule = NULL;
	void* bestCookie = NULL;
	float bestPartitionPriority = -1.0f;
	if (_MaySearchForMap()) {
		_IdentifyPartitioningSystem(&bestPartitionModule, &bestCookie,
			&bestPartitionPriority);
	}

	file_system_module_info* bestFileSystemModule = NULL;
	float bestFileSystemPriority = -1.0f;
	_IdentifyFileSystem(&bestFileSystemModule, &bestFileSystemPriority);

	// A tie goes to the map: with 0.5 on both sides the partition is scanned for children and not
	// mounted.
	if (bestPartitionModule != NULL
		&& bestPartitionPriority >= bestFileSystemPriority) {
		return _ScanPartitioningSystem(bestPartitionModule, bestCookie,
			mountFileSystems);
	}

	// the partitioning module lost: what it found is of no use now
	if (bestPartitionModule != NULL)
		bestPartitionModule->free_identify_partition_cookie(this, bestCookie);

	if (bestFileSystemModule != NULL && mountFileSystems) {
		// _Mount() replaces a module's failure with a general status, so the module's own one is
		// fetched separately for the log.
		status_code moduleStatus;
		status_code status = _Mount(bestFileSystemModule, NULL, &moduleStatus);
		if (status != STATUS_OK)
			_LogNotMounted(bestFileSystemModule->pretty_name, moduleStatus);
		return status;
	}

	if (mountFileSystems && _MountUnidentified() == STATUS_OK)
		return STATUS_OK;

	dprintf("%p NT Partition::Scan(): nothing to see here, move on\n", this);
	// a scan that mounts drops the partition: say so, as a failed mount does
	if (mountFileSystems)
		_LogNotMounted("any file system", STATUS_NO_SUCH_ENTRY);
	// Also the result when a file system was identified but mounting was not asked for;
	// add_partitions_for() still keeps the partition then.
	return STATUS_NO_SUCH_ENTRY;
}


// A partition no module identifies is offered to the modules that cannot
// identify (the tar archive's), as Mount() offers it, so that a bare
// archive on any disk is mounted like one on the boot disk.
status_code
Partition::_MountUnidentified()
{
	for (int32 i = 0; i < sFileSystemModuleCount; i++) {
		file_system_module_info* module = sFileSystemModuleTable[i];
		// Modules that can identify are passed over, as _Scan() comes here only after they have
		// all declined.
		if (module != NULL && module->identify_file_system == NULL
			&& _Mount(module, NULL) == STATUS_OK) {
			return STATUS_OK;
		}
	}
	return STATUS_NO_SUCH_ENTRY;
}


// Tries the modules in table order without asking for priorities; the first that mounts wins. On
// success the caller receives a reference to the root directory, which it has to release.
status_code
Partition::Mount(Directory** root, bool isBootDevice)
{
	bool fromImage = booted_from_image();
	dprintf("%p NT Partition::Mount boot device %c, from image %c\n", this,
		yes_no(isBootDevice), yes_no(fromImage));

	for (int32 i = 0; i < sFileSystemModuleCount; i++) {
		file_system_module_info* module = sFileSystemModuleTable[i];
		if (module == NULL)
			continue;
		// For an image boot only the tar file system may provide the boot volume.
		if (isBootDevice && fromImage
			&& strcmp(module->module_name, kTarModuleName) != 0) {
			continue;
		}
		if (_Mount(module, root) == STATUS_OK)
			return STATUS_OK;
	}

	dprintf("%p NT Partition::Mount no file system found\n", this);
	_LogNotMounted("any file system", STATUS_NO_SUCH_ENTRY);
	return STATUS_NO_SUCH_ENTRY;
}


// Only asks the modules and mounts nothing; null means that no module reported a priority above 0.
file_system_module_info*
Partition::IdentifyFileSystem()
{
	file_system_module_info* bestModule = NULL;
	float bestPriority = -1.0f;
	_IdentifyFileSystem(&bestModule, &bestPriority);
	return bestModule;
}


// The partition of the whole device this one lies on, and how many
// partitions lie between them.
Partition*
Partition::_Outermost(int32* _depth)
{
	// A device's own partition has depth 0, a partition of its map 1, and a partition of a map
	// inside that one 2.
	Partition* outermost = this;
	int32 depth = 0;
	for (; outermost->fParent != NULL; outermost = outermost->fParent)
		depth++;
	if (_depth != NULL)
		*_depth = depth;
	return outermost;
}


// Each partition carries these counters, but only those of the outermost one are consulted.
void
Partition::_ResetLimits()
{
	fLimits.mapsLeft = kMaxMapsPerDevice;
	fLimits.partitionsLeft = kMaxPartitionsPerDevice;
	fLimits.partitionsDropped = 0;
	fLimits.partitionsNotSearched = 0;
}


// Refusals are counted during the scan and reported here once, so a disk with thousands of entries
// does not flood the log.
void
Partition::_LogLimits() const
{
	if (fLimits.partitionsDropped > 0) {
		dprintf("partitions: partition %d: partitions dropped: %d (a device "
			"holds at most %d)\n", (int)id, (int)fLimits.partitionsDropped,
			(int)kMaxPartitionsPerDevice);
	}
	if (fLimits.partitionsNotSearched > 0) {
		dprintf("partitions: partition %d: partitions not searched for maps: "
			"%d (maps nest at most %d deep, at most %d per device)\n",
			(int)id, (int)fLimits.partitionsNotSearched, (int)kMaxMapDepth,
			(int)kMaxMapsPerDevice);
	}
}


// Depths 0 to 7 may be searched. Asking does not use up a map, since most searches may find none;
// a refusal, however, is counted, so this should be called once per scan.
bool
Partition::_MaySearchForMap()
{
	int32 depth;
	ScanLimits& limits = _Outermost(&depth)->fLimits;
	if (depth < kMaxMapDepth && limits.mapsLeft > 0)
		return true;
	limits.partitionsNotSearched++;
	return false;
}


// A child that covers this partition's own range would show the same map
// again; children beyond the device's number of partitions are dropped.
bool
Partition::_MayKeepChild(const Partition* child)
{
	// Checked before the counters, so a repeated range does not use up one of the device's places.
	if (child->offset == offset && child->size == size) {
		dprintf("partitions: partition %d repeats the range of its parent "
			"%d, dropped\n", (int)child->id, (int)id);
		return false;
	}
	ScanLimits& limits = _Outermost()->fLimits;
	if (limits.partitionsLeft == 0) {
		limits.partitionsDropped++;
		return false;
	}
	// The call itself takes the place, so it must be made exactly once per child.
	limits.partitionsLeft--;
	return true;
}


// At most one cookie is alive when this returns: the winner's, which then belongs to the caller. A
// losing cookie goes back to the module that made it.
void
Partition::_IdentifyPartitioningSystem(partition_module_info** _bestModule,
	void** _bestCookie, float* _bestPriority)
{
	for (int32 i = 0; i < sPartitionModuleCount; i++) {
		partition_module_info* module = sPartitionModuleTable[i];
		dprintf("%p NT check for partitioning_system: %s\n", this,
			module->module.name);

		// Each module gets a descriptor of its own, closed again before the next one is asked.
		int fd = open_node(this, O_RDONLY);
		if (fd < 0)
			continue;

		void* cookie = NULL;
		float priority = module->identify_partition(fd, this, &cookie);
		dprintf("  priority: %d\n", (int)(priority * 1000));
		close(fd);

		// A negative priority is a refusal. No cookie is released here, so a module that declines
		// must not leave one behind.
		if (priority < 0.0f)
			continue;
		// Equal priorities keep the earlier module, so the later one's cookie is released at once.
		if (priority <= *_bestPriority) {
			module->free_identify_partition_cookie(this, cookie);
			continue;
		}
		// The former best cookie has to be released before its pointer is overwritten.
		if (*_bestModule != NULL)
			(*_bestModule)->free_identify_partition_cookie(this, *_bestCookie);
		*_bestModule = module;
		*_bestCookie = cookie;
		*_bestPriority = priority;
	}

	if (*_bestModule != NULL) {
		dprintf("%p NT best partitioning_system: %s (%d)\n", this,
			(*_bestModule)->module.name, (int)(*_bestPriority * 1000));
	}
}


// Null entries and modules without an identify function are skipped; the latter get their turn in
// _MountUnidentified().
void
Partition::_IdentifyFileSystem(file_system_module_info** _bestModule,
	float* _bestPriority)
{
	for (int32 i = 0; i < sFileSystemModuleCount; i++) {
		file_system_module_info* module = sFileSystemModuleTable[i];
		if (module == NULL || module->identify_file_system == NULL)
			continue;
		dprintf("%p NT check for file_system: %s\n", this,
			module->module_name);

		float priority = module->identify_file_system(this);
		dprintf("  priority: %d\n", (int)(priority * 1000));
		// Unlike for partitioning modules, a priority of 0 is a refusal here.
		if (priority <= 0.0f || priority <= *_bestPriority)
			continue;
		*_bestModule = module;
		*_bestPriority = priority;
	}

	if (*_bestModule != NULL) {
		dprintf("%p NT best file_system: %s (%d)\n", this,
			(*_bestModule)->module_name, (int)(*_bestPriority * 1000));
	}
}


// Takes over the cookie and releases it on each path. The module first creates the children; they
// are then scanned one by one, and those worth keeping move to gPartitions while the rest are
// deleted.
status_code
Partition::_ScanPartitioningSystem(partition_module_info* module,
	void* cookie, bool mountFileSystems)
{
	dprintf("%p NT using partitioning_system: %s\n", this, module->module.name);

	int fd = open_node(this, O_RDONLY);
	if (fd < 0) {
		module->free_identify_partition_cookie(this, cookie);
		return fd;
	}

	status_code status = module->scan_partition(fd, this, cookie);
	module->free_identify_partition_cookie(this, cookie);
	// Children created before the failure stay in the list until the destructor deletes them.
	if (status != STATUS_OK) {
		dprintf("Partitioning module `%s' recognized the partition, but "
			"failed to scan it\n", module->pretty_name);
		close(fd);
		return status;
	}

	fIsPartitioningSystem = true;
	flags |= kPartitionIsPartitioningSystem;
	content_type = module->pretty_name;
	// Charged before the children are scanned, so nested maps see the reduced number: after the
	// device's own map, 31 are left for them.
	_Outermost()->fLimits.mapsLeft--;

	dprintf("%p NT Partition::Scan() scanning %d children\n", this,
		(int)child_count);
	NodeList::Iterator iterator = fChildren.GetIterator();
	// The loop removes the node it has just been given, so the iterator must already have moved
	// past it.
	while (Node* node = iterator.Next()) {
		Partition* child = static_cast<Partition*>(node);
		// A refused child stays in fChildren and is deleted with the leftovers below.
		if (!_MayKeepChild(child))
			continue;
		dprintf("%p Partition::Scan(): scan child %p (start = %ld, "
			"size = %ld, parent = %p)!\n", this, child, (long)child->offset,
			(long)child->size, child->Parent());
		// The result is ignored on purpose of the loop's rule below: a child that fails does not
		// stop its siblings.
		child->Scan(mountFileSystems, false);
		dprintf("%p NT child %p is a filesystem: %c, mountFS %c\n", this,
			child, yes_no(child->fIsFileSystem), yes_no(mountFileSystems));
		// When mounting, only mounted children survive. A child that holds a map is deleted, but
		// its own mounted partitions are already in gPartitions and have their parent link cleared
		// by its destructor.
		if (!mountFileSystems || child->fIsFileSystem) {
			fChildren.Remove(child);
			gPartitions.Insert(child);
		}
	}

	while (Node* node = fChildren.RemoveHead()) {
		dprintf("%p NT Partition::Scan(): child %p discarded\n", this, node);
		delete static_cast<Partition*>(node);
	}

	fModuleName = module->module.name;
	close(fd);
	return STATUS_OK;
}


// The status the module or the root gave is stored in _moduleStatus.
status_code
Partition::_Mount(file_system_module_info* module, Directory** _root,
	status_code* _moduleStatus)
{
	// Gets the root directory from the module and adds it to gRoot as a volume. The partition's
	// own fields change only after both steps succeeded, so fIsFileSystem implies an added volume.
	dprintf("%p Partition::_Mount check for file_system: %s\n", this,
		module->module_name);

	status_code ignored;
	status_code& moduleStatus = _moduleStatus != NULL ? *_moduleStatus : ignored;
	Directory* root;
	moduleStatus = module->get_file_system(this, &root);
	if (moduleStatus != STATUS_OK) {
		dprintf("%p NT Partition::_Mount no file_system\n", this);
		// Callers that need the real reason must pass _moduleStatus.
		return STATUS_INVALID_ARGUMENT;
	}
	dprintf("%p NT Partition::_Mount got file_system\n", this);

	moduleStatus = gRoot->AddVolume(root, this);
	if (moduleStatus != STATUS_OK) {
		// The module's reference has no taker when the volume was refused.
		root->Release();
		return moduleStatus;
	}
	// The reference goes to the caller if it asked for the root; otherwise it is given up, which
	// relies on gRoot keeping the volume by itself.
	if (_root != NULL)
		*_root = root;
	else
		root->Release();

	fModuleName = module->module_name;
	fIsFileSystem = true;
	content_type = module->pretty_name;
	return STATUS_OK;
}


void
Partition::_LogNotMounted(const char* by, status_code status) const
{
	// The quotes are printed only with a name, so an unnamed partition leaves no empty pair in the
	// log.
	bool named = name != NULL && name[0] != '\0';
	dprintf("partitions: partition %d%s%s%s (offset %lld, size %lld) not "
		"mounted by %s: %s\n", (int)id, named ? " \"" : "",
		named ? name : "", named ? "\"" : "", (long long)offset,
		(long long)size, by, strerror(status));
}

}	// namespace boot


// Wraps the device in a partition, scans it and decides whether it stays in gPartitions. The
// caller keeps ownership of fd.
status_code
add_partitions_for(int fd, bool mountFileSystems, bool isBootDevice)
{
	dprintf("add_partitions_for(fd = %d, mountFS = %s)\n", fd,
		mountFileSystems ? "yes" : "no");

	boot::Partition* partition = new(std::nothrow) boot::Partition(fd);
	if (partition == NULL)
		return STATUS_NO_MEMORY;

	Node* device = partition->Device();
	partition->block_size = device != NULL
		? device->BlockSize() : Node::kDefaultBlockSize;
	partition->size = partition->Size();
	// Must happen before the scan: create_child_partition() finds the parent by id through this
	// list.
	gPartitions.Insert(partition);
	dprintf("%p NT add_partitions_for: added to gPartitions\n", partition);

	status_code status = partition->Scan(mountFileSystems, isBootDevice);
	bool keep = status == STATUS_OK && partition->IsFileSystem();
	// A device that holds a map is only a container and is dropped after its children moved out.
	// When mounting, so is one without a mounted file system. Without mounting, a device on which
	// no map was used stays, even though its scan reported an error.
	if (!keep && (partition->IsPartitioningSystem() || mountFileSystems)) {
		dprintf("%p NT add_partitions_for: discard it (fs %c, part %c, "
			"mountFS %c)\n", partition, yes_no(partition->IsFileSystem()),
			yes_no(partition->IsPartitioningSystem()),
			yes_no(mountFileSystems));
		// Removing comes first, or the list would keep a pointer to deleted memory.
		gPartitions.Remove(partition);
		delete partition;
		// Finding nothing usable is not an error for the caller.
		return STATUS_OK;
	}

	dprintf("%p NT add_partitions_for: keep it\n", partition);
	return STATUS_OK;
}


status_code
add_partitions_for(Node* device, bool mountFileSystems, bool isBootDevice)
{
	dprintf("add_partitions_for(%p, mountFS = %s)\n", device,
		mountFileSystems ? "yes" : "no");

	// its partitions keep the handle for as long as they live
	int fd = open_device_handle(device, O_RDONLY);
	if (fd < 0) {
		dprintf("NT add_partitions_for %p failed to open device\n", device);
		return fd;
	}

	status_code status = add_partitions_for(fd, mountFileSystems,
		isBootDevice);
	// The partitions hold duplicates, so closing this handle does not affect them.
	close(fd);
	dump_partition_list(&gPartitions);
	return status;
}


// Appends a child to the partition with the given id. The offset counts in bytes from the start of
// the device. The index is only logged and childID is ignored: the new id comes from the counter
// and can be read from the result.
partition_data*
create_child_partition(int32 parentID, int32 index, int64 offset, int64 size,
	int32 childID)
{
	boot::Partition* parent = boot::Partition::Lookup(parentID);
	if (parent == NULL) {
		dprintf("NT creating partition failed: could not find partition "
			"%d.\n", (int)parentID);
		return NULL;
	}

	boot::Partition* child = parent->AddChild();
	if (child == NULL) {
		dprintf("creating partition failed: no memory\n");
		return NULL;
	}

	child->offset = offset;
	child->size = size;
	dprintf("NT new child partition %d (%p), %dth from parent %d (%p)!\n",
		(int)child->id, child, (int)index, (int)parentID, parent);
	return child;
}


partition_data*
get_child_partition(int32 id, int32 index)
{
	dprintf("get_child_partition(id = %d, index = %d)\n", (int)id, (int)index);
	return NULL;
}


// Null can mean an unknown id as well as a partition without a parent.
partition_data*
get_parent_partition(int32 id)
{
	boot::Partition* partition = boot::Partition::Lookup(id);
	if (partition == NULL) {
		dprintf("NT could not find parent partition %d.\n", (int)id);
		return NULL;
	}
	return partition->Parent();
}


// A plain memcpy() that reports success without checking the addresses, so both ranges must be
// valid and must not overlap.
status_code
user_memcpy(void* to, const void* from, size_t size)
{
	memcpy(to, from, size);
	return STATUS_OK;
}
