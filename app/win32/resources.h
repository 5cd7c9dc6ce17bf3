// Resource numbers shared by the resource script and the code.
#pragma once

#define KT_IDI_APP 1
