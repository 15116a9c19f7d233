NetworkAPIGetCredential('a')
MemoryReclaimHeap(1)
NetworkAPIWriteCredentials()
