#ifndef KELVO_GPT_PARTITION_TYPES_H
#define KELVO_GPT_PARTITION_TYPES_H

#include <boot/gpt_records.h>

struct gpt_partition_type {
	guid type;
	const char* name;
};

// The partition types the loader can name, in lookup order.
extern const gpt_partition_type kTypeMap[];
extern const size_t kTypeMapCount;

// The name of the first type of kTypeMap with this GUID, or null.
const char* get_partition_type(const guid& type);

#endif
