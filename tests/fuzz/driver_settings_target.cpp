// Driver settings texts: parsed, and every parameter of the tree visited.

#include <stdlib.h>
#include <string.h>

#include <boot/driver_settings.h>

#include "fuzz_target.h"

namespace {

// keeps the reads of the tree's strings
volatile size_t sLengths;


void
visit(const driver_parameter* parameters, int count)
{
	for (int i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		sLengths += strlen(parameter.name);
		for (int j = 0; j < parameter.value_count; j++)
			sLengths += strlen(parameter.values[j]);
		visit(parameter.parameters, parameter.parameter_count);
	}
}

}	// namespace


void
FuzzOneInput(const uint8* data, size_t size)
{
	// the parser takes a string; the input's own bytes may hold NULs
	char* text = (char*)malloc(size + 1);
	if (text == NULL)
		return;
	memcpy(text, data, size);
	text[size] = '\0';
	void* handle = parse_driver_settings_string(text);
	free(text);
	if (handle == NULL)
		return;
	const driver_settings* settings = get_driver_settings(handle);
	if (settings != NULL)
		visit(settings->parameters, settings->parameter_count);
	get_driver_parameter(handle, "kernel", NULL, NULL);
	get_driver_boolean_parameter(handle, "safemode", false, true);
	unload_driver_settings(handle);
}
