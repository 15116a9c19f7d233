#pragma once

// Start-up and shutdown: the services the layers below ask of acting.
void InstallActingServices();
void RemoveActingServices();
