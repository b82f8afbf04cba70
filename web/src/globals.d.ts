declare const __ZUN_DEFAULT_SERVER_URL__: string;
