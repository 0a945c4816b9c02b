// The grammar of settings texts: parameters with values and nested blocks,
// parsed in place. Every step stops at the text's terminator, so no input
// makes the parser read beyond it, and every step consumes at least one
// character, so every input ends. A step that fails leaves the position at
// what failed, so that a caller can tell the user where.

#include <boot/driver_settings_parser.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace {

// What follows a name or a value.
enum Continuation {
	CONTINUE_WITH_VALUE,
	CONTINUE_WITH_BLOCK,
	END_OF_PARAMETER
};


bool
is_line_end(char c)
{
	return c == '\n' || c == ';';
}


bool
is_space(char c)
{
	return isspace((unsigned char)c) != 0;
}


bool
ends_unquoted_word(char c, bool endsAtAssignment)
{
	return is_space(c) || is_line_end(c) || (endsAtAssignment && c == '=');
}


// Skips what may stand before a parameter name: spaces, line ends and
// comments.
char*
skip_to_name(char* pos)
{
	while (true) {
		if (*pos == '#') {
			while (*pos != '\0' && *pos != '\n')
				pos++;
		} else if (is_space(*pos) || is_line_end(*pos))
			pos++;
		else
			return pos;
	}
}


// Reads the word at *_pos, drops its quotes and escapes, terminates it and
// moves *_pos behind the character that ended it; *_endedLine tells whether
// that character was a line end. The word is written over its own text,
// never ahead of the reading position. A quote never closed fails at the
// quote, a backslash that ends the text at the backslash.
status_code
read_word(char** _pos, bool endsAtAssignment, char** _word, bool* _endedLine)
{
	char* pos = *_pos;
	char* word = pos;
	char* out = pos;
	char quote = '\0';
	if (*pos == '"' || *pos == '\'')
		quote = *pos++;

	*_endedLine = false;
	while (true) {
		char c = *pos;
		if (c == '\0') {
			if (quote != '\0') {
				*_pos = word;
				return STATUS_BAD_DATA;
			}
			break;
		}
		pos++;
		bool ends = quote != '\0' ? c == quote
			: ends_unquoted_word(c, endsAtAssignment);
		if (ends) {
			*_endedLine = quote == '\0' && is_line_end(c);
			break;
		}
		if (c == '\\') {
			c = *pos;
			if (c == '\0') {
				*_pos = pos - 1;
				return STATUS_BAD_DATA;
			}
			pos++;
		}
		*out++ = c;
	}
	*out = '\0';
	*_word = word;
	*_pos = pos;
	return STATUS_OK;
}


// Looks at what follows a name or a value: another value on the same line,
// a block (also on a following line), or the end of the parameter. For a
// value or a block *_pos moves to it; at the end it moves only past the
// '=' characters skipped before the first value, and the search for the
// next name starts there.
Continuation
look_ahead(char** _pos, bool lineEnded, bool beforeFirstValue)
{
	int lineEnds = lineEnded ? 1 : 0;
	char* end = *_pos;
	for (char* pos = *_pos; ; pos++) {
		char c = *pos;
		if (is_line_end(c)) {
			if (++lineEnds == 2)
				break;
			continue;
		}
		if (beforeFirstValue && lineEnds == 0 && c == '=') {
			end = pos + 1;
			continue;
		}
		if (is_space(c))
			continue;
		if (c == '{') {
			*_pos = pos + 1;
			return CONTINUE_WITH_BLOCK;
		}
		if (c == '}' || c == '#' || c == '\0' || lineEnds > 0)
			break;
		*_pos = pos;
		return CONTINUE_WITH_VALUE;
	}
	*_pos = end;
	return END_OF_PARAMETER;
}


// Arrays double when full, so that a long text costs few reallocations;
// the capacity is the count rounded up to a power of two and needs no field
// of its own.
template<typename Element>
Element*
append_element(Element** _array, int32* _count)
{
	int32 count = *_count;
	if ((count & (count - 1)) == 0) {
		size_t capacity = count == 0 ? 1 : (size_t)count * 2;
		Element* array = (Element*)realloc(*_array,
			capacity * sizeof(Element));
		if (array == NULL)
			return NULL;
		*_array = array;
	}
	(*_count)++;
	return &(*_array)[count];
}


status_code parse_parameters(char** _pos, int32 level,
	driver_parameter** _parameters, int32* _count);


status_code
parse_parameter(char** _pos, int32 level, driver_parameter& parameter)
{
	bool lineEnded;
	status_code status = read_word(_pos, true, &parameter.name, &lineEnded);
	while (status == STATUS_OK) {
		bool firstValue = parameter.value_count == 0;
		switch (look_ahead(_pos, lineEnded, firstValue)) {
			case END_OF_PARAMETER:
				return STATUS_OK;
			case CONTINUE_WITH_BLOCK:
			{
				char* block = *_pos - 1;
				if (level == MAX_DRIVER_SETTINGS_LEVEL) {
					*_pos = block;
					return STATUS_TOO_MANY_LINKS;
				}
				status = parse_parameters(_pos, level + 1,
					&parameter.parameters, &parameter.parameter_count);
				// a block the text ends in fails at its '{', the innermost
				if (status == STATUS_ERROR && **_pos == '\0')
					*_pos = block;
				return status;
			}
			case CONTINUE_WITH_VALUE:
			{
				char* value;
				status = read_word(_pos, firstValue, &value, &lineEnded);
				if (status == STATUS_OK) {
					char** slot = append_element(&parameter.values,
						&parameter.value_count);
					if (slot == NULL)
						return STATUS_NO_MEMORY;
					*slot = value;
				}
				break;
			}
		}
	}
	return status;
}


// Parses the parameters of one level up to the end of the text (level 0) or
// up to and including the '}' that closes the block.
status_code
parse_parameters(char** _pos, int32 level, driver_parameter** _parameters,
	int32* _count)
{
	while (true) {
		char* pos = skip_to_name(*_pos);
		*_pos = pos;
		if (*pos == '\0')
			return level == 0 ? STATUS_OK : STATUS_ERROR;
		if (*pos == '}') {
			if (level == 0)
				return STATUS_ERROR;
			*_pos = pos + 1;
			return STATUS_OK;
		}

		driver_parameter* parameter = append_element(_parameters, _count);
		if (parameter == NULL)
			return STATUS_NO_MEMORY;
		memset(parameter, 0, sizeof(*parameter));

		status_code status = parse_parameter(_pos, level, *parameter);
		if (status != STATUS_OK)
			return status;
	}
}

}	// namespace


status_code
parse_driver_settings_text(char* text, driver_settings* settings,
	size_t* _failureOffset)
{
	settings->parameter_count = 0;
	settings->parameters = NULL;

	char* pos = text;
	status_code status = parse_parameters(&pos, 0, &settings->parameters,
		&settings->parameter_count);
	if (status != STATUS_OK) {
		if (_failureOffset != NULL)
			*_failureOffset = pos - text;
		free_driver_parameters(settings->parameters, settings->parameter_count);
		settings->parameter_count = 0;
		settings->parameters = NULL;
	}
	return status;
}


void
free_driver_parameters(driver_parameter* parameters, int32 count)
{
	for (int32 i = 0; i < count; i++) {
		free_driver_parameters(parameters[i].parameters,
			parameters[i].parameter_count);
		free(parameters[i].values);
	}
	free(parameters);
}


int32
driver_settings_line_of(const char* text, size_t offset)
{
	int32 line = 1;
	for (size_t i = 0; i < offset && text[i] != '\0'; i++) {
		if (text[i] == '\n')
			line++;
	}
	return line;
}
