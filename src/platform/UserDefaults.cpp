// implemented with the preferences
