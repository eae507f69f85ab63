// Instances.
#pragma once

// Deletes every instance of the instance-id map and empties it.
void Instance_DeleteAll();
